// Starting a child: the process runner (under the reaper, both streams drained) against a bare
// posix_spawn and waitpid of the same program, the floor any runner pays.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/process_runner.h"

extern char** environ;

using namespace kelvarin;

namespace {

void BM_RunProcessTrue(benchmark::State& state) {
  for (auto _ : state) {
    auto r = run_process({.argv = {"/bin/true"}});
    if (!r || r->exit_code != 0) state.SkipWithError("/bin/true failed");
  }
}
BENCHMARK(BM_RunProcessTrue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BarePosixSpawnTrue(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid)
      state.SkipWithError("posix_spawn failed");
  }
}
BENCHMARK(BM_BarePosixSpawnTrue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
