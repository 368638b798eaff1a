// Start-up and id-drawing costs.
#include <benchmark/benchmark.h>

#include "db/snowflake.h"

static void BM_NextId(benchmark::State& state) {
  kelvarin::db::SnowflakeGenerator gen;
  for (auto _ : state) benchmark::DoNotOptimize(gen.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextId);
