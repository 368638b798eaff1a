/*
 * Routes one tool call to the code that can serve it and folds the different outcomes into a
 * single result type. The tool's name is tried against the web tools first, and only then does its
 * language choose between in-process native code and a Python child process. A deadline made at
 * the start is shared by the native and Python paths and is consulted again at the end, so a late
 * failure can be reported as a timeout. A Python call is staged, its script and interpreter are
 * resolved, and any checked input is set up before the process starts.
 */
#include "engine/tools/tool_executor.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/tools/app_launcher.h"
#include "engine/tools/browse_tool.h"
#include "engine/tools/chart_render.h"
#include "engine/tools/chart_request_reading.h"
#include "engine/tools/http_request_tool.h"
#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/gate_members.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/vision_analysis.h"
#include "engine/tools/web_search.h"
#include "engine/utils/python.h"
#include "engine/utils/tool_language.h"
#include "engine/utils/tool_runtime.h"
#include "platform/process_runner.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

// Two kinds of failure leave here differently: a request that cannot be read goes out with its own
// error, while a failed render is wrapped with the tool's name by tool_failure_to_error.
ToolResult<std::string> run_charting(const Tool& tool, const Json& input, const ToolCallOptions& options,
                                     const ToolDeadline& deadline) {
  const std::string text = charting_input_text(input);
  log::info("📊 CHARTING INPUT: {}", text);
  auto request = chart_request_error(parse_chart_request(read_chart_request(text), text));
  if (!request) return tool_fail(std::move(request.error()));
  return tool_failure_to_error(render_chart_svg(*request, deadline.cap(kChartRenderTimeLimit), options.stop), tool);
}

ToolResult<std::string> run_native_tool(const Tool& tool, const Json& input, const ToolCallOptions& options,
                                        const ToolDeadline& deadline) {
  if (tool.name == "charting") return run_charting(tool, input, options, deadline);
  // The caller abandons a call through its stop request; the desktop tools end their helper then.
  if (tool.name == "os_tool") return run_os_tool(input, options.stop);
  // A reader supplied in the options takes the place of the live desktop, so the caller can decide
  // where the state and screenshot come from.
  if (tool.name == "vision_analysis")
    return run_vision_analysis(input, options.desktop ? *options.desktop : live_desktop_reader(), options.stop);
  return tool_fail(ToolError::native_not_implemented(tool.name));
}

// A supervised desktop script runs with Kelvarin's own pyautogui and xdotool first on its paths:
// they send its input through the desktop helper to the destination the gate decided, and write
// any refusal to the report file, which fails the run whatever the script makes of it.
struct CheckedInput {
  // Stays empty until mkstemp has succeeded, so the destructor unlinks nothing for a run without
  // checked input.
  std::string report;
  ~CheckedInput() {
    if (!report.empty()) ::unlink(report.c_str());
  }
};

// Puts dir in front of the variable's present value: with PATH at "/usr/bin" and dir "/r/t" the
// result is "/r/t:/usr/bin". When the variable is unset or empty, dir stands alone, because a
// trailing colon in PATH would add the current directory to the search.
std::string prepended(const char* name, const std::string& dir) {
  const char* now = std::getenv(name);
  return now && *now ? dir + ":" + now : dir;
}

// Prepares run and checked together; on failure the caller must not start the process. The checked
// object has to outlive the run, since its destructor removes the report file.
Result<void> add_checked_input(ProcessOptions& run, CheckedInput& checked, const Tool& tool, const Json& member) {
  auto runtime = runtime_directory_path();
  if (!runtime) return fail(runtime.error());
  auto helper = os_tool::desktop_helper_path();
  if (!helper) return fail("desktop helper 'kelvarin-desktop' not found beside the program");
  std::string report = (std::filesystem::temp_directory_path() / "kelvarin-input-XXXXXX").string();
  // mkstemp writes the chosen name over the X's in place, so report holds the real path
  // afterwards. The descriptor is not needed, as the file is later reached by its path.
  const int fd = ::mkstemp(report.data());
  if (fd < 0) return fail(fmt::format("the input report file could not be made: {}", std::strerror(errno)));
  ::close(fd);
  // Handed over as soon as the file exists, so that it is removed on whatever way the caller
  // returns.
  checked.report = report;
  const std::string dir = checked_input_dir(*runtime, tool.name).string();
  // This assignment replaces the whole list, so it must come before the entries added below.
  run.env = os_tool::desktop_helper_env();
  run.env.emplace_back("PATH", prepended("PATH", dir));
  run.env.emplace_back("PYTHONPATH", prepended("PYTHONPATH", dir));
  run.env.emplace_back("KELVARIN_DESKTOP_HELPER", *helper);
  const Json destination = member.is_object() ? member.value("destination", Json()) : Json();
  // A destination that is absent or not an object is passed as an empty variable, which still sets
  // it for the child.
  run.env.emplace_back("KELVARIN_INPUT_DESTINATION", destination.is_object() ? to_compact(destination) : "");
  run.env.emplace_back("KELVARIN_INPUT_REPORT", report);
  return {};
}

// An empty result means no refusal was recorded, which is also the answer for a run without
// checked input. Trimming makes a report of nothing but whitespace count as empty.
std::string refusals_of(const CheckedInput& checked) {
  if (checked.report.empty()) return {};
  std::ifstream in(checked.report, std::ios::binary);
  std::ostringstream words;
  words << in.rdbuf();
  return text::trim(text::sanitize_utf8(words.str()));
}

ToolResult<std::string> run_python_tool(const Tool& tool, const Json& raw_input, const ToolCallOptions& options,
                                        const ToolDeadline& deadline) {
  Json input = raw_input;
  // Presence of the key decides, not its value: a null member still fills this optional and so
  // still leads to a checked run.
  std::optional<Json> checked_member;
  if (input.is_object())
    if (auto it = input.find(os_tool::kCheckedInputKey); it != input.end()) {
      checked_member = *it;
      // Taken out before the script's argument is built. With {"text":"hi"} plus this key, one
      // member remains and the script gets hi; left in, the single-member rule would not apply.
      input.erase(it);
    }
  // Staged here, not on every request: the tool about to run, as its row holds it now.
  if (auto staged = stage_tool(tool); !staged)
    return tool_fail(ToolError::execution_failed(tool.name, staged.error().with_context("staging").to_string()));
  auto script = tool_script_path_string(tool);
  if (!script) return tool_fail(ToolError::missing_executable(tool.name));
  auto python = python_interpreter_or_error();
  if (!python) return tool_fail(ToolError::missing_python(python.error()));

  ProcessOptions run;
  run.argv = *python;
  run.argv.push_back(*script);
  run.argv.push_back(python_script_argument(input));
  run.timeout = deadline.left().value_or(std::chrono::milliseconds(0));
  run.stop = options.stop;
  // Declared in this scope so the report file lasts until the refusals have been read below, and
  // goes on each return after that.
  CheckedInput checked;
  if (checked_member)
    if (auto added = add_checked_input(run, checked, tool, *checked_member); !added)
      return tool_fail(ToolError::execution_failed(tool.name, added.error().with_context("checked input").to_string()));
  auto done = run_process(run);
  if (!done) return tool_fail(ToolError::execution_failed(tool.name, done.error().to_string()));
  if (done->timed_out)
    return tool_fail(ToolError::timed_out(tool.name, static_cast<uint64_t>(deadline.timeout().count())));
  if (done->stopped) return tool_fail(ToolError::execution_failed(tool.name, "cancelled"));
  // Output is made valid UTF-8 before it is joined to other text or returned.
  const std::string out = text::sanitize_utf8(done->stdout_text);
  if (const std::string refused = refusals_of(checked); !refused.empty())
    return tool_fail(ToolError::execution_failed(tool.name, text::trim(text::trim(out) + "\n" + refused)));
  // Reached only when no refusal was reported, so exit code 0 alone does not make a checked run
  // succeed. Standard error is dropped on success and joined to the output on failure.
  if (done->exit_code == 0) return out;
  return tool_fail(
      ToolError::execution_failed(tool.name, text::trim(out + "\n" + text::sanitize_utf8(done->stderr_text))));
}

}  // namespace

std::optional<ToolResult<std::string>> run_web_tool(const std::string& name, const Json& input,
                                                    const ToolCallOptions& options) {
  // The length picks the names worth comparing: 12 characters for the first pair, 14 for the
  // second. A web tool with a name of another length needs its own branch, or it falls through to
  // nullopt, which means "not a web tool" and not a failure.
  if (name.size() == 12) {
    if (name == "http_request") return http_request(input, options);
    if (name == "app_launcher") return app_launcher(input);
  } else if (name.size() == 14) {
    if (name == "stealth_browse") return stealth_browse(input, options);
    if (name == "stealth_search") return stealth_search(input, options);
  }
  return std::nullopt;
}

// The command comes as a list of words, to which callers append the script path and its arguments.
tl::expected<std::vector<std::string>, std::string> python_interpreter_or_error() {
  if (auto python = find_python()) return *python;
  return tl::unexpected(std::string(kNoPythonText));
}

ToolResult<std::string> tool_failure_to_error(Result<std::string> outcome, const Tool& tool) {
  if (outcome) return std::move(*outcome);
  return tool_fail(ToolError::execution_failed(tool.name, outcome.error().to_string()));
}

// The order of the tests is the rule: "input" wins over "args", then a lone member, then "url",
// then "query". So {"url":"u","depth":2} gives u and leaves depth out, while an object matching
// none of these, such as {}, is passed whole.
std::string python_script_argument(const Json& input) {
  auto text_or_json = [](const Json& v) { return v.is_string() ? v.get<std::string>() : to_compact(v); };
  if (!input.is_object()) return to_compact(input);
  if (auto it = input.find("input"); it != input.end()) return text_or_json(*it);
  // Unlike the other keys, "args" keeps its JSON form even for a string: {"args":"x"} gives "x"
  // with its quotes.
  if (auto it = input.find("args"); it != input.end()) return to_compact(*it);
  if (input.size() == 1) return text_or_json(input.begin().value());
  if (auto it = input.find("url"); it != input.end()) return text_or_json(*it);
  if (auto it = input.find("query"); it != input.end()) return text_or_json(*it);
  return to_compact(input);
}

ToolResult<std::string> execute_tool(const Tool& tool, const Json& input, const ToolCallOptions& options) {
  const ToolDeadline deadline(options.timeout);
  // The lambda gathers the returns of all branches into one result, so the deadline check below
  // applies to each. A success is returned even if the limit has passed by then.
  ToolResult<std::string> result = [&]() -> ToolResult<std::string> {
    if (auto web = run_web_tool(tool.name, input, options)) return std::move(*web);
    // An unknown language gives an empty optional, which equals neither runner and so ends as
    // unsupported_language.
    const std::optional<ToolRunner> runner = tool_runner(tool.language);
    if (runner == ToolRunner::Native) return run_native_tool(tool, input, options, deadline);
    if (runner == ToolRunner::Python) return run_python_tool(tool, input, options, deadline);
    return tool_fail(ToolError::unsupported_language(tool.language));
  }();
  // A failure that comes from the caller's limit is reported as that, whatever the tool said.
  if (!result && deadline.passed() && result.error().kind != ToolError::Kind::TimedOut)
    return tool_fail(ToolError::timed_out(tool.name, static_cast<uint64_t>(deadline.timeout().count())));
  return result;
}

}  // namespace kelvarin
