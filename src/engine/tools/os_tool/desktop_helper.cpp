#include "engine/tools/os_tool/desktop_helper.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "backend/desktop_acting.h"
#include "backend/desktop_halt.h"
#include "backend/page_presence.h"
#include "platform/own_window_registry.h"
#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

// The subcommands that send input: keys and the pointer, and the controls they focus, press or type into.
bool sends_input(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == "input" || args[0] == "element-action");
}

}  // namespace

std::optional<std::string> desktop_helper_path() {
  if (const char* env = std::getenv("KELVARIN_DESKTOP_HELPER"); env && *env) return std::string(env);
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  const auto dir = std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
  const auto candidate = dir / "kelvarin-desktop";
  if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
  return candidate.string();
}

std::vector<std::pair<std::string, std::string>> desktop_helper_env() {
  return {// The helper knows our windows by our process: it never sends input to them.
          {"KELVARIN_OWN_PID", std::to_string(::getpid())},
          {"KELVARIN_OWN_WINDOWS", own_window_ids()},
          // The operator's Pause and Emergency Stop, read before every event the helper sends.
          {"KELVARIN_HALT_FILE", desktop_halt_path()},
          // Where Kelvarin's pages are shown in a browser: those windows are ours as well.
          {"KELVARIN_OWN_PAGES_FILE", page_presence_path()}};
}

ToolResult<std::string> run_desktop_helper(const std::vector<std::string>& args, const std::string& tool,
                                           std::stop_token stop, std::optional<std::string> stdin_data) {
  auto helper = desktop_helper_path();
  if (!helper) {
    return tool_fail(ToolError::execution_failed(
        tool, "desktop helper 'kelvarin-desktop' not found beside the program (set KELVARIN_DESKTOP_HELPER)"));
  }
  ProcessOptions options;
  options.argv.push_back(*helper);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.timeout = std::chrono::milliseconds(kHelperTimeoutMs);
  options.stop = std::move(stop);
  options.stdin_data = std::move(stdin_data);
  options.env = desktop_helper_env();
  const DesktopActingScope acting(sends_input(args));
  auto run = run_process(options);
  if (!run) return tool_fail(ToolError::execution_failed(tool, run.error().to_string()));
  if (run->timed_out) return tool_fail(ToolError::timed_out(tool, kHelperTimeoutMs));
  if (run->stopped) return tool_fail(ToolError::execution_failed(tool, "cancelled"));

  const std::string out = text::trim(text::sanitize_utf8(run->stdout_text));
  if (run->exit_code == 0) return out;
  std::string err = text::trim(text::sanitize_utf8(run->stderr_text));
  if (err.empty() && out.empty() && run->term_signal != 0)
    err = "desktop helper ended by signal " + std::to_string(run->term_signal);
  if (out.empty()) return tool_fail(ToolError::execution_failed(tool, err));
  if (err.empty()) return tool_fail(ToolError::execution_failed(tool, out));
  return tool_fail(ToolError::execution_failed(tool, out + "\n" + err));
}

}  // namespace kelvarin::os_tool
