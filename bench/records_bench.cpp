// Cost of the strict record reader and the compact writers on typical records.
#include <benchmark/benchmark.h>

#include "records/agent_info.h"
#include "records/search_result.h"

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
  for (auto _ : state) benchmark::DoNotOptimize(kelvarin::read_search_result_list(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSearchResultList);

}  // namespace
