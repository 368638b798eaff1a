// Starting a child: the process runner (under the reaper, both streams drained) against a bare
// posix_spawn and waitpid of the same program, the floor any runner pays. Beside the wall time,
// the CPU time of the children (the reaper and the program) per start: on a shared machine the
// wall time is mostly waiting for a core, the CPU time is what a start costs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/process_runner.h"

extern char** environ;

using namespace kelvarin;

namespace {

double children_cpu_ms() {
  rusage used{};
  ::getrusage(RUSAGE_CHILDREN, &used);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(used.ru_utime) + ms(used.ru_stime);
}

void report_children_cpu(benchmark::State& state, double before) {
  state.counters["children_cpu_ms"] =
      benchmark::Counter((children_cpu_ms() - before) / static_cast<double>(state.iterations()));
}

void run_each(benchmark::State& state, const std::vector<std::string>& argv) {
  const double before = children_cpu_ms();
  for (auto _ : state) {
    auto r = run_process({.argv = argv});
    if (!r || r->exit_code != 0) state.SkipWithError("the child failed");
  }
  report_children_cpu(state, before);
}

void BM_RunProcessTrue(benchmark::State& state) { run_each(state, {"/bin/true"}); }
BENCHMARK(BM_RunProcessTrue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a script tool's start costs at the least.
void BM_RunProcessPython(benchmark::State& state) { run_each(state, {"/usr/bin/python3", "-c", "pass"}); }
BENCHMARK(BM_RunProcessPython)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BarePosixSpawnTrue(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  const double before = children_cpu_ms();
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid)
      state.SkipWithError("posix_spawn failed");
  }
  report_children_cpu(state, before);
}
BENCHMARK(BM_BarePosixSpawnTrue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
