// The tool executor: who serves a call (web tools by name, native tools, Python scripts), the
// script argument, real script runs with their outputs, failures and the caller's time limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/tools/desktop_reader.h"
#include "engine/tools/tool_executor.h"
#include "engine/utils/tool_runtime.h"
#include "support/text.h"
#include "support_lib/temp_dir.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
namespace fs = std::filesystem;

namespace {

// Sets only the name and language. A "python" tool made this way carries no code of its own, so a
// test must either stage its script beforehand or fill in code or script_path itself.
Tool make_tool(std::string name, std::string language) {
  Tool t;
  t.name = std::move(name);
  t.language = std::move(language);
  return t;
}

// Folds success and failure into one string so that one table can expect either. The "ok: " prefix
// keeps a script's output from passing for an error message with the same words.
std::string message_of(const ToolResult<std::string>& r) { return r ? "ok: " + *r : tool_error_message(r.error()); }

// A private working directory with a staged runtime folder, and Debian's interpreter chosen the
// way users choose one.
class ScriptTools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "xdg");
    // owner_all replaces whatever mode the umask left. The XDG rules want the runtime folder open
    // to its owner alone.
    fs::permissions(dir_ / "xdg", fs::perms::owner_all);
    runtime_.set((dir_ / "xdg").string());
    fs::current_path(dir_.path());
    // The blanks around the path are deliberate: each script test then also depends on the setting
    // being trimmed before use.
    python_.set("  /usr/bin/python3 ");
  }
  // Stages a script where the runtime staging puts a tool's script.
  void script(const std::string& file, const std::string& code) {
    // Only a trailing ".py" is cut, so "lines.py" goes into the folder for "lines", while
    // "my.tool" keeps its full name as both folder and file.
    const std::string name = file.ends_with(".py") ? file.substr(0, file.size() - 3) : file;
    auto runtime = ensure_runtime_directory();
    // A fatal assertion in a helper returns from the helper alone. The test goes on without its
    // script, and its later expectations fail as well.
    ASSERT_TRUE(runtime) << runtime.error().to_string();
    const fs::path folder = staged_tool_dir(*runtime, name);
    fs::create_directories(folder);
    // The unnamed stream is closed at the end of the statement, so the code is on disk before a
    // run can read it.
    std::ofstream(folder / file) << code;
  }
  // The tool has no code here, so what runs is the file that script() staged under the same name.
  ToolResult<std::string> run(const std::string& name, const Json& input, ToolCallOptions options = {}) {
    return execute_tool(make_tool(name, "python"), input, options);
  }
  // Put back when the test ends: later tests in the same process must not inherit them.
  kelvarin::testing::ScopedCurrentPath cwd_;
  // Only the variable names are given here. The values are set in SetUp because the runtime folder
  // lies inside dir_, which is declared later and so is built after these two.
  kelvarin::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR"}, python_{"KELVARIN_PYTHON"};
  kelvarin::testing::TempDir dir_{"kelvarin-exec"};
};

// Reads /proc instead of waiting, because the process asked about is a grandchild and waitpid
// works only on direct children. A zombie counts as gone: it has ended and merely waits to be
// reaped.
bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself hold blanks or a ')', so the last ')' is
  // the one that ends it. In "123 (python3) Z 1" it is at index 12 and the state letter at 14.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Answers with fixed texts and notes each call. The overridden methods are const, so the two logs
// are mutable; they grow together, and entry i of both belongs to the same call.
class RecordingDesktop : public DesktopReader {
 public:
  // The stop state is sampled on entry but not obeyed: the reply is returned even when a stop was
  // requested, so a test can see that the token arrived.
  ToolResult<std::string> get_state(const std::string& label, std::stop_token stop) const override {
    stopped.push_back(stop.stop_requested());
    calls.push_back("state:" + label);
    return state;
  }
  ToolResult<std::string> screenshot(const std::string& label, std::stop_token stop) const override {
    stopped.push_back(stop.stop_requested());
    calls.push_back("screenshot:" + label);
    return shot;
  }
  ToolResult<std::string> state = std::string(R"({"windows":[]})");
  ToolResult<std::string> shot = std::string(R"({"path":"p.png"})");
  mutable std::vector<std::string> calls;
  mutable std::vector<bool> stopped;
};

}  // namespace

TEST(ExecuteTool, WhoServesTheCall) {
  // The rows show the order of choice. An exact web tool name wins whatever the language says;
  // then exactly "rust" or "native" means a native tool; other languages are refused and quoted
  // back unchanged. A trailing blank in "http_request " is enough to lose the web tool, and "
  // rust" is not trimmed.
  const std::pair<Tool, const char*> cases[] = {
      {make_tool("http_request", "python"), "Tool 'http_request' failed: Missing URL for HTTP request."},
      {make_tool("app_launcher", "anything"), "Tool 'app_launcher' failed: Missing app name to launch."},
      {make_tool("stealth_search", ""), "Tool 'stealth_search' failed: stealth_search requires a search query."},
      {make_tool("stealth_browse", "rust"),
       "Tool 'stealth_browse' failed: stealth_browse requires a full http:// or https:// URL."},
      {make_tool("HTTP_REQUEST", "rust"), "Native tool 'HTTP_REQUEST' is not implemented in this build."},
      {make_tool("Charting", "rust"), "Native tool 'Charting' is not implemented in this build."},
      {make_tool("something", "native"), "Native tool 'something' is not implemented in this build."},
      {make_tool("x", "Rust"), "Unsupported tool language: Rust"},
      {make_tool("x", " rust"), "Unsupported tool language:  rust"},
      {make_tool("x", ""), "Unsupported tool language: "},
      {make_tool("x", ""), "Unsupported tool language: "},
      {make_tool("http_request ", "javascript"), "Unsupported tool language: javascript"},
  };
  // One input serves the whole table. It has no URL or app name and its query is a single blank,
  // so each web tool stops at its own argument check, and the message tells which one was reached.
  for (const auto& [tool, message] : cases)
    EXPECT_EQ(message_of(execute_tool(tool, Json{{"query", " "}})), message) << tool.name << "/" << tool.language;
}

TEST(ExecuteTool, WebToolNamesAreExact) {
  EXPECT_FALSE(run_web_tool("Http_request", Json()).has_value());
  EXPECT_FALSE(run_web_tool("stealth_search ", Json()).has_value());
  EXPECT_FALSE(run_web_tool("", Json()).has_value());
  // A value here means only that the name was recognised, not that the call succeeded; an empty
  // query is still the search tool's own affair to judge.
  EXPECT_TRUE(run_web_tool("stealth_search", Json{{"query", ""}}).has_value());
}

TEST(ExecuteTool, ChartingForBothNativeMarkers) {
  for (const char* language : {"rust", "native"}) {
    // A fresh capture for each language, so the exact comparison below sees one line and not the
    // previous round's too.
    kelvarin::testing::LogCapture logged;
    auto r = execute_tool(
        make_tool("charting", language),
        Json{{"input", {{"chart_type", "bar"}, {"title", "T"}, {"labels", {"a", "b"}}, {"data", {1, 2}}}}});
    const std::string console = logged.text();
    ASSERT_TRUE(r) << message_of(r);
    EXPECT_TRUE(text::starts_with(*r, "---CHART_SVG---\n<svg")) << language;
    // The logged text is the value under "input", without its wrapper and with the keys in the
    // order given. Sorted keys would put data before labels.
    EXPECT_EQ(console,
              "📊 CHARTING INPUT: {\"chart_type\":\"bar\",\"title\":\"T\",\"labels\":[\"a\",\"b\"],\"data\":[1,2]}\n");
  }
}

TEST(ExecuteTool, ChartingFailures) {
  kelvarin::testing::LogCapture logged;
  const auto bad = execute_tool(make_tool("charting", "rust"), Json{{"input", "not json"}});
  // The chart fields stand at the top level here, without an "input" wrapper, and are still read:
  // the failure is about three labels against two data values, not about a missing request.
  const auto counts =
      execute_tool(make_tool("charting", "rust"),
                   Json{{"chart_type", "pie"}, {"title", ""}, {"labels", {"a", "b", "c"}}, {"data", {1, 2}}});
  const std::string console = logged.text();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ToolError::Kind::InvalidChartRequest);
  EXPECT_TRUE(
      text::starts_with(tool_error_message(bad.error()), "Invalid chart request format: parse error at line 1"));
  EXPECT_EQ(message_of(counts), "Tool 'charting' failed: Labels count (3) does not match data count (2)");
  // Both calls write to this capture, so only the beginning is compared. The bad text must be
  // there although parsing it failed.
  EXPECT_TRUE(text::starts_with(console, "📊 CHARTING INPUT: not json\n"));  // logged before reading
}

TEST(ExecuteTool, VisionAnalysisReadsTheGivenDesktop) {
  RecordingDesktop desktop;
  ToolCallOptions options;
  options.desktop = &desktop;
  auto r = execute_tool(make_tool("vision_analysis", "native"), Json{{"input", "live desktop session"}}, options);
  ASSERT_TRUE(r) << message_of(r);
  EXPECT_TRUE(text::starts_with(*r, R"({"mode":"desktop_snapshot","source":"live desktop session","note":)"));
  // The state is read before the screenshot is taken, and both calls carry the tool's name as
  // their label.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"state:vision_analysis", "screenshot:vision_analysis"}));
}

// A caller abandons a call through its stop request; the desktop tools must end with it rather
// than run on to their own limits.
TEST(ExecuteTool, DesktopToolsHearTheCallersStop) {
  std::stop_source stop;
  // The stop is requested before the call begins, so the tool has to notice a token that is
  // already set, not just a later change.
  stop.request_stop();
  ToolCallOptions options;
  options.stop = stop.get_token();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(message_of(execute_tool(make_tool("os_tool", "native"), Json{{"action", "wait"}, {"ms", 30000}}, options)),
            "Tool 'os_tool' failed: cancelled");
  // The wait asks for 30 seconds, so finishing within 10 shows that the stop ended it. The wide
  // margin allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  RecordingDesktop desktop;
  options.desktop = &desktop;
  // The call still succeeds because the recording desktop ignores the stop. What counts is the
  // next check: one true for the state and one for the screenshot.
  ASSERT_TRUE(execute_tool(make_tool("vision_analysis", "rust"), Json::object(), options));
  EXPECT_EQ(desktop.stopped, (std::vector<bool>{true, true}));
}

TEST(PythonScriptArgument, FirstRuleThatApplies) {
  // "input" comes first: a string goes through as it is, even when empty, and other values become
  // compact JSON. "args" beats "url" and is written as JSON even for a string, so x gains quotes.
  // A lone member gives its value, "url" beats "query", and an object that fits none of these is
  // passed whole. Values that are not objects are written as JSON too.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"input", "hello"}}, "hello"},
      {Json{{"input", {{"a", 1}}}}, R"({"a":1})"},
      {Json{{"input", ""}}, ""},
      {Json{{"args", "x"}}, R"("x")"},
      {Json{{"args", {1, 2}}, {"url", "u"}}, "[1,2]"},
      {Json("hello"), R"("hello")"},
      {Json(3), "3"},
      {Json{{"limit", 5}}, "5"},
      {Json{{"only", " spaced "}}, " spaced "},
      {Json::object(), "{}"},
      {Json{{"url", "http://u"}, {"query", "q"}}, "http://u"},
      {Json{{"a", 1}, {"query", {{"k", true}}}}, R"({"k":true})"},
      {Json{{"a", 1}, {"b", 2}}, R"({"a":1,"b":2})"},
  };
  for (const auto& [in, arg] : cases) EXPECT_EQ(python_script_argument(in), arg) << in.dump();
}

TEST_F(ScriptTools, OutputsAndExitCodes) {
  script("quiet.py", "");
  script("lines.py", "print('one')\nprint('two')\n");
  script("x.py", "import sys\nsys.stdout.write('a\\n')\nsys.stderr.write('b\\n')\nsys.exit(1)\n");
  script("silent.py", "import sys\nsys.exit(3)\n");
  script("bytes.py", "import sys\nsys.stdout.buffer.write(b'ok \\xff\\xfe end')\n");
  script("stdin.py", "import sys\nprint(repr(sys.stdin.read()))\n");
  script("my.tool", "print('dotted name')\n");
  EXPECT_EQ(message_of(run("quiet", Json::object())), "ok: ");
  EXPECT_EQ(message_of(run("lines", Json::object())), "ok: one\ntwo\n");
  // Standard output "a\n", a joining newline and standard error "b\n" make a, an empty line and b;
  // the last newline is dropped.
  EXPECT_EQ(message_of(run("x", Json::object())), "Tool 'x' failed: a\n\nb");
  // The exit status alone decides failure: with nothing printed the call still fails, with an
  // empty detail.
  EXPECT_EQ(message_of(run("silent", Json::object())), "Tool 'silent' failed: ");
  // Each of the two invalid bytes becomes its own U+FFFD, three bytes in UTF-8, so the result is
  // valid text.
  EXPECT_EQ(message_of(run("bytes", Json::object())), "ok: ok \xEF\xBF\xBD\xEF\xBF\xBD end");
  // Standard input is empty and at its end, so a script that reads it goes on at once instead of
  // hanging.
  EXPECT_EQ(message_of(run("stdin", Json::object())), "ok: ''\n");
  EXPECT_EQ(message_of(run("my.tool", Json::object())), "ok: dotted name\n");
}

// A tool is staged as it is about to run: one added or changed while the program runs, with no
// staging since, runs its code as the row holds it now.
TEST_F(ScriptTools, AChangedToolRunsItsNewCode) {
  Tool t = make_tool("greeter", "python");
  t.code = "print('first')\n";
  EXPECT_EQ(message_of(execute_tool(t, Json::object())), "ok: first\n");
  t.code = "print('second')\n";
  EXPECT_EQ(message_of(execute_tool(t, Json::object())), "ok: second\n");
  // A staging that cannot be written fails the call instead of running an older script.
  auto runtime = ensure_runtime_directory();
  ASSERT_TRUE(runtime);
  const fs::path script = staged_tool_dir(*runtime, "greeter") / "greeter.py";
  fs::remove(script);
  // A folder in the script's place makes the write fail even for root, whom permission bits would
  // not hold back.
  fs::create_directory(script);
  t.code = "print('third')\n";
  const std::string failed = message_of(execute_tool(t, Json::object()));
  // Falling back to the earlier file would have given "ok: second", or a lookup error, instead of
  // this prefix.
  EXPECT_TRUE(failed.starts_with("Tool 'greeter' failed: staging: ")) << failed;
}

// The gate's checked-input member puts Kelvarin's own pyautogui and xdotool first on the run's
// paths and the destination in its environment, and is no part of the script's argument; a
// refusal written to the run's report fails the run in its words, whatever the script's exit.
TEST_F(ScriptTools, ACheckedRunHasTheCheckedInputFirst) {
  kelvarin::testing::ScopedEnv helper("KELVARIN_DESKTOP_HELPER", "/bin/false");
  // Python puts the script's own folder at sys.path[0], so index 1 is the first place where a
  // folder added for the run can show up.
  script("env.py",
         "import json, os, sys\n"
         "print(json.dumps([sys.argv[1:], os.environ['PATH'].split(':')[0], sys.path[1], "
         "os.environ.get('KELVARIN_INPUT_DESTINATION')]))\n");
  auto runtime = ensure_runtime_directory();
  ASSERT_TRUE(runtime);
  const Json destination = Json{{"id", 77}, {"kind", "keys"}, {"title", "T"}, {"process", "xterm"}};
  const std::string shims = checked_input_dir(*runtime, "env").string();
  auto checked = run("env", Json{{"input", "type"}, {"checked_input", Json{{"destination", destination}}}});
  ASSERT_TRUE(checked) << message_of(checked);
  // The same folder leads both PATH and the module path. The destination comes back as a string,
  // since the environment carries it as compact JSON text.
  EXPECT_EQ(Json::parse(*checked), (Json{Json::array({"type"}), shims, shims, to_compact(destination)}));
  // The same script without the member is the counterpart: the argument is unchanged, but neither
  // path starts with the folder and the variable is unset, which Python prints as null.
  auto plain = run("env", Json{{"input", "type"}});
  ASSERT_TRUE(plain) << message_of(plain);
  const Json seen = Json::parse(*plain);
  EXPECT_EQ(seen[0], Json::array({"type"}));
  EXPECT_NE(seen[1], shims);
  EXPECT_NE(seen[2], shims);
  EXPECT_TRUE(seen[3].is_null());

  // Staged from their rows, as every tool is, with the checked input beside them.
  const std::pair<std::string, std::string> refusals[] = {
      {"import pyautogui\npyautogui.write('hello')\nprint('typed')\n",
       "Tool 'typer' failed: No checked destination was decided for this action, so the typed text did not go "
       "out."},
      {"import subprocess\nsubprocess.run(['xdotool', 'type', 'x'])\nprint('done')\n",
       "Tool 'typer' failed: done\nNo checked destination was decided for this action, so the typed text did not "
       "go out."},
  };
  // A null destination still makes the run a checked one, with nothing decided. The first script
  // never reaches its print, so "typed" does not precede the refusal. The second ignores xdotool's
  // exit status, prints "done" and ends normally, yet the run fails all the same.
  for (const auto& [code, words] : refusals) {
    Tool t = make_tool("typer", "python");
    t.code = code;
    const std::string got =
        message_of(execute_tool(t, Json{{"input", "x"}, {"checked_input", Json{{"destination", nullptr}}}}));
    EXPECT_TRUE(got.starts_with(words)) << got;
  }
}

TEST_F(ScriptTools, ExactlyOneArgument) {
  script("argv.py", "import json, sys\nprint(json.dumps(sys.argv[1:]))\n");
  // The blanks, $(...), backticks and quotes arrive unchanged as one argument, so no shell reads
  // them. An empty input is still one empty argument, not none.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"input", "two words; $(echo no) `x` \"q\""}}, R"(["two words; $(echo no) `x` \"q\""])"},
      {Json{{"input", ""}}, R"([""])"},
      {Json{{"args", "x"}}, R"(["\"x\""])"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(message_of(run("argv", in)), "ok: " + out + "\n") << in.dump();
}

TEST_F(ScriptTools, ScriptLookup) {
  EXPECT_EQ(message_of(run("ghost", Json::object())), "No executable path could be resolved for tool 'ghost'.");
  // Not staged, but its script path names a script folder under the working directory.
  fs::create_directories(dir_ / "tool_scripts");
  std::ofstream(dir_ / "tool_scripts" / "fetch.py") << "print('from tool_scripts')\n";
  Tool t = make_tool("fetcher", "python");
  // The path uses a backslash and another folder name, yet the lookup must end at fetch.py in
  // tool_scripts.
  t.script_path = "agents-scripts\\fetch.py";
  EXPECT_EQ(message_of(execute_tool(t, Json::object())), "ok: from tool_scripts\n");
  // A name that would leave the runtime folder finds no staged script.
  std::ofstream(dir_ / "escape.py") << "print('outside')\n";
  EXPECT_EQ(message_of(run("../escape.py", Json::object())),
            "No executable path could be resolved for tool '../escape.py'.");
}

TEST_F(ScriptTools, NoWorkingPython) {
  script("any.py", "print(1)\n");
  fs::create_directories(dir_ / "empty-bin");
  // Both ways to an interpreter must be closed: the setting names a missing file, and PATH holds
  // only an empty folder. With either left open, a machine with Python installed could still run
  // the script.
  kelvarin::testing::ScopedEnv path("PATH", (dir_ / "empty-bin").string());
  python_.set("/nonexistent/python");
  const auto r = run("any", Json::object());
  const auto lookup = python_interpreter_or_error();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ToolError::Kind::MissingPython);
  EXPECT_EQ(
      tool_error_message(r.error()),
      "Python runtime unavailable: No working Python interpreter found. Set KELVARIN_PYTHON or install Python 3.");
  ASSERT_FALSE(lookup);
  // The direct lookup gives the bare sentence, 77 characters long, without the "Python runtime
  // unavailable: " that the tool error puts before it.
  EXPECT_EQ(lookup.error().size(), 77u);
}

TEST_F(ScriptTools, TimeLimitKillsTheWholeGroup) {
  // The child is started and its pid written before the long sleep. The relative file name lands
  // in dir_ because the script runs in the test's working directory.
  script("hang.py",
         "import subprocess, sys, time\n"
         "child = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(600)'])\n"
         "open('child.pid', 'w').write(str(child.pid))\n"
         "time.sleep(600)\n");
  ToolCallOptions options;
  // Long enough for Python to start, launch the child and write the pid file; a much shorter limit
  // could kill the script first and leave nothing to check.
  options.timeout = std::chrono::milliseconds(4000);
  const auto r = run("hang", Json::object(), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_message(r.error()), "Tool 'hang' timed out after 4000 ms.");
  std::ifstream pid_file(dir_ / "child.pid");
  int child = 0;
  ASSERT_TRUE(pid_file >> child);
  // The kill has been sent when the run returns, but the child's end may show a little later, so
  // it is polled for up to 10 seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process_gone(child) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(process_gone(child));
}

TEST_F(ScriptTools, StopRequestEndsTheRun) {
  script("wait.py", "import time\ntime.sleep(600)\n");
  std::stop_source stop;
  ToolCallOptions options;
  options.stop = stop.get_token();
  // The request may come before the run starts, while it starts or during the sleep; the result
  // must be the same each time.
  std::thread stopper([&] { stop.request_stop(); });
  const auto r = run("wait", Json::object(), options);
  // A std::thread still joinable when destroyed ends the whole process, so it is joined before the
  // test can finish.
  stopper.join();
  EXPECT_EQ(message_of(r), "Tool 'wait' failed: cancelled");
}
