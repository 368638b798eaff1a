// Start-up and id-drawing costs: a first start on a fresh database (all migrations and
// settings), a start on an existing database, and next_id draws.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "state/startup.h"
#include "db/snowflake.h"
#include "support_lib/temp_dir.h"

namespace kt = kelvarin::testing;

namespace {
// Start-up prints its progress; keep the benchmark's own output readable.
struct QuietStdout {
  int saved = ::dup(1);
  QuietStdout() {
    std::fflush(stdout);
    std::freopen("/dev/null", "w", stdout);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
  }
};
// A closed port: start-up must not wait on a model server here.
void point_model_server_nowhere() {
  ::setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(kt::closed_port())).c_str(), 1);
}
}  // namespace

static void BM_FirstStart(benchmark::State& state) {
  point_model_server_nowhere();
  kt::TempWorkDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir.path() / "kelvarin.db");
    std::filesystem::remove_all(dir.path() / "kelvarin.db-wal");
    std::filesystem::remove_all(dir.path() / "kelvarin.db-shm");
    state.ResumeTiming();
    QuietStdout quiet;
    auto db = kelvarin::init_db();
    if (!db) state.SkipWithError(db.error().to_string().c_str());
  }
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond);

static void BM_StartExisting(benchmark::State& state) {
  point_model_server_nowhere();
  kt::TempWorkDir dir;
  {
    QuietStdout quiet;
    (void)kelvarin::init_db();
  }
  for (auto _ : state) {
    QuietStdout quiet;
    auto db = kelvarin::init_db();
    if (!db) state.SkipWithError(db.error().to_string().c_str());
  }
}
BENCHMARK(BM_StartExisting)->Unit(benchmark::kMillisecond);

static void BM_NextId(benchmark::State& state) {
  static kelvarin::db::SnowflakeGenerator gen;
  for (auto _ : state) benchmark::DoNotOptimize(gen.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextId)->Threads(1)->Threads(4);
