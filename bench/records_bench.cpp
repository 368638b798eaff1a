// Cost of the strict record reader and the compact writers on typical records.
#include <benchmark/benchmark.h>

#include "records/agent_info.h"
#include "records/search_result.h"
#include "support/json.h"
#include "support_lib/search_result_list.h"

namespace {

kelvarin::AgentInfo sample_agent() {
  kelvarin::AgentInfo a;
  a.id = 7424389327368704001;
  a.name = "Web Research Agent";
  a.description = "Finds and summarises pages";
  a.tools = {"stealth_search", "stealth_browse", "http_request"};
  a.instructions = std::string(2000, 'x');
  a.model = "qwen2.5:7b-instruct";
  a.domain = "web";
  a.version = "1.0.0";
  return a;
}

void BM_ParseAgentInfo(benchmark::State& state) {
  const std::string text = kelvarin::write_agent_info(sample_agent());
  for (auto _ : state) benchmark::DoNotOptimize(kelvarin::parse_agent_info(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAgentInfo);

void BM_WriteAgentInfo(benchmark::State& state) {
  const kelvarin::AgentInfo agent = sample_agent();
  for (auto _ : state) benchmark::DoNotOptimize(kelvarin::write_agent_info(agent));
}
BENCHMARK(BM_WriteAgentInfo);

void BM_ReadSearchResultList(benchmark::State& state) {
  std::vector<kelvarin::SearchResult> hits;
  for (int i = 0; i < 10; ++i)
    hits.push_back({"Result " + std::to_string(i), "https://example.com/page/" + std::to_string(i),
                    std::string(200, 's'), std::nullopt});
  const std::string text = kelvarin::write_search_result_list(hits);
  for (auto _ : state) benchmark::DoNotOptimize(kelvarin::testing::read_search_result_list(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSearchResultList);

// A body of `n` keys ("k0":0,"k1":1,...), as the API and the model client parse it: linear in its
// size since objects find keys by hash. Compare with Python's parser on the same text:
//   python3 -c 'import json,time;t="{"+",".join(f"\"k{i}\":{i%10}" for i in range(100000))+"}";
//               s=time.process_time();json.loads(t);print(time.process_time()-s)'
void BM_ParseManyKeys(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::string text = "{";
  for (size_t i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 10);
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(kelvarin::Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseManyKeys)->Arg(100000)->Arg(300000)->Arg(600000)->Unit(benchmark::kMillisecond);

}  // namespace
