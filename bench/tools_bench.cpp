// Tool benchmarks: page text extraction over real saved pages (MB/s), and chart rendering, the
// first (cold) render apart from warm renders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tools/browse_tool.h"
#include "engine/tools/chart_render.h"
#include "engine/tools/page_text.h"
#include "engine/tools/web_client.h"
#include "engine/tools/web_search.h"

using namespace kelvarin;

namespace {

struct SavedPage {
  const char* file;
  const char* content_type;
};

// The order matters, because benches pick pages by index: page 0 is the one repeated by size, and
// 3 to 6 are the decoding cases. A new page belongs at the end, or those indices must move with
// it.
constexpr SavedPage kPages[] = {
    {"html/readability-ars-1.html", "text/html; charset=utf-8"},
    {"html/readability-mercurial.html", "text/html; charset=utf-8"},
    {"html/readability-lazy-image-1.html", "text/html; charset=utf-8"},
    {"html/readability-qq.html", "text/html; charset=utf-8"},
    {"html/wpull-videogame_top.htm", "text/html; charset=Shift_JIS"},
    {"html/wpull-webtv.net_tvfoutreach_cocountdownto666.html", "text/html; charset=windows-1252"},
    {"html/wpull-kcna.html", "text/html"},
};

// KELVARIN_TESTDATA, else shared/ beside the source tree the benchmark was built from (found from
// the build folder), else the workplace's copy.
std::string testdata_dir() {
  // A variable set to an empty string counts as unset.
  if (const char* env = std::getenv("KELVARIN_TESTDATA"); env && *env) return env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Three steps up drop the program's name, the build folder and the source tree:
    // /w/tree/build/tools_bench looks in /w/shared/testdata/real.
    const auto beside = exe.parent_path().parent_path().parent_path() / "shared/testdata/real";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
  }
  return "/work/shared/testdata/real";
}

// Returns the bytes as stored, with no decoding. A file that cannot be opened gives an empty
// string, not an error.
std::string read_page(const char* file) {
  std::ifstream in(testdata_dir() + "/" + file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Decodes every page once, on the first call, and keeps the texts until the process ends, so
// callers can hold references to them. Calling this before the timed loop keeps file reads and
// decoding out of the figures.
const std::vector<std::string>& decoded_pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (const auto& p : kPages) out.push_back(decode_body_text(read_page(p.file), std::string(p.content_type)));
    return out;
  }();
  return pages;
}

void BM_HtmlToText(benchmark::State& state) {
  const std::string& page = decoded_pages()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(html_to_text(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.SetLabel(kPages[state.range(0)].file);
}
// DenseRange includes both ends, hence the minus one: seven pages give indices 0 to 6.
BENCHMARK(BM_HtmlToText)->DenseRange(0, std::size(kPages) - 1)->Unit(benchmark::kMillisecond);

// Page text on one real page repeated up to 1, 2, 5 and 10 MB: the throughput (MB/s) must stay
// the same at every size.
void BM_HtmlToTextBySize(benchmark::State& state) {
  const std::string& one = decoded_pages()[0];
  std::string page;
  while (page.size() < static_cast<size_t>(state.range(0)) * 1024 * 1024) page += one;
  // The text is built from whole copies, so it passes the asked size by less than one page; the
  // rate below uses its real length.
  for (auto _ : state) benchmark::DoNotOptimize(html_to_text(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HtmlToTextBySize)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->ArgName("MB")->Unit(benchmark::kMillisecond);

// What stealth_browse does with a body: title, images and cleaned, cut text.
void BM_BrowseReportParts(benchmark::State& state) {
  // One iteration goes through all the pages, so the bytes per iteration are the sum of their
  // sizes.
  size_t bytes = 0;
  for (const auto& p : decoded_pages()) bytes += p.size();
  for (auto _ : state)
    for (const auto& page : decoded_pages()) {
      benchmark::DoNotOptimize(extract_html_title(page));
      benchmark::DoNotOptimize(extract_page_images(page));
      // The whole page is turned into text before the cut, so the 8000 limit does not shorten the
      // extraction.
      benchmark::DoNotOptimize(truncate_chars(html_to_text(page), 8000));
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BrowseReportParts)->Unit(benchmark::kMillisecond);

void BM_DecodeBody(benchmark::State& state) {
  const std::string raw = read_page(kPages[state.range(0)].file);
  for (auto _ : state)
    benchmark::DoNotOptimize(decode_body_text(raw, std::string(kPages[state.range(0)].content_type)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
  state.SetLabel(kPages[state.range(0)].file);
}
// Four charset cases: declared UTF-8 (3), Shift_JIS (4), windows-1252 (5) and a content type that
// names no charset (6).
BENCHMARK(BM_DecodeBody)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_ParseSearchResults(benchmark::State& state) {
  const std::string page = read_page("ddg/html-endpoint-uddg-2026.html");
  for (auto _ : state) benchmark::DoNotOptimize(parse_duckduckgo_results(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseSearchResults)->Unit(benchmark::kMicrosecond);

// Labels and values pair up by position, six of each; only the chart type differs between benches.
ChartRequest bench_chart(const char* type) {
  return ChartRequest{type, "Quarterly revenue", {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6"}, {12, 19, 7, 23, 15, 30}};
}

// The first render of the process: the engine starts and loads the chart library. Runs once.
void BM_ChartRenderCold(benchmark::State& state) {
  for (auto _ : state) {
    auto svg = render_chart_svg(bench_chart("bar"));
    if (!svg) state.SkipWithError(svg.error().to_string().c_str());
  }
}
// Registered before the warm bench and held to one iteration, since any earlier render in the
// process would have started the engine already.
BENCHMARK(BM_ChartRenderCold)->Iterations(1)->Unit(benchmark::kMillisecond);

// Renders the same chart once before the loop, so the engine's start stays out of the timing even
// when this bench is run alone.
void BM_ChartRenderWarm(benchmark::State& state) {
  const char* types[] = {"bar", "line", "pie"};
  const ChartRequest request = bench_chart(types[state.range(0)]);
  (void)render_chart_svg(request);
  for (auto _ : state) {
    auto svg = render_chart_svg(request);
    if (!svg) state.SkipWithError(svg.error().to_string().c_str());
  }
  // kIsRate divides the count by the measured time: 200 renders in 4 seconds show as 50.
  state.counters["charts_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(types[state.range(0)]);
}
BENCHMARK(BM_ChartRenderWarm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
