// Desktop control costs, each a whole os_tool call with its helper run: one desktop-state read,
// one window listing and one screenshot. Skipped without an X display.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "engine/tools/os_tool/os_tool.h"

namespace {

// Returns false once the bench is marked as skipped, and the caller must then return before its
// loop. An empty DISPLAY counts as unset. The helper path is set without overwriting, so a
// KELVARIN_DESKTOP_HELPER already in the environment wins.
bool desktop_ready(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("no X display (DISPLAY unset); run through scripts/with_desktop.sh");
    return false;
  }
  ::setenv("KELVARIN_DESKTOP_HELPER", KELVARIN_DESKTOP_HELPER_PATH, 0);
  return true;
}

void run(benchmark::State& state, const kelvarin::Json& input) {
  if (!desktop_ready(state)) return;
  for (auto _ : state) {
    auto answer = kelvarin::run_os_tool(input);
    // The first failed call ends the bench with the tool's own message, so no time is reported for
    // calls that did not work.
    if (!answer) {
      state.SkipWithError(kelvarin::tool_error_message(answer.error()).c_str());
      return;
    }
    // Each screenshot answer names a file on disk; removing it here keeps a long run from piling
    // up images.
    if (input.value("action", "") == "screenshot") {
      std::filesystem::remove(kelvarin::Json::parse(*answer)["path"].get<std::string>());
    }
    benchmark::DoNotOptimize(answer->size());
  }
}

void BM_DesktopStateRead(benchmark::State& state) { run(state, {{"action", "get_state"}}); }
void BM_WindowListing(benchmark::State& state) { run(state, {{"action", "list_windows"}}); }
void BM_Screenshot(benchmark::State& state) { run(state, {{"action", "screenshot"}}); }

}  // namespace

BENCHMARK(BM_DesktopStateRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screenshot)->Unit(benchmark::kMillisecond);
