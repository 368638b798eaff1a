// The os_tool frame: argument errors, the routes that need no desktop (wait, file preview, link
// checks, launch failures), input normalisation and the runtime artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/tools/os_tool/gate_members.h"
#include "engine/tools/os_tool/input_delivery.h"
#include "engine/tools/os_tool/os_tool.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
namespace fs = std::filesystem;

namespace {

class OsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_.set(KELVARIN_DESKTOP_HELPER_PATH);
    fs::current_path(dir_.path());
  }
  static std::string failure(const Json& input) {
    auto r = run_os_tool(input);
    return r ? "succeeded: " + *r : tool_error_message(r.error());
  }
  // Put back when the test ends: later tests in the same process must not inherit them.
  kelvarin::testing::ScopedCurrentPath cwd_;
  kelvarin::testing::ScopedEnv helper_{"KELVARIN_DESKTOP_HELPER"};
  kelvarin::testing::TempDir dir_{"kelvarin-ostool"};
};

bool has_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

}  // namespace

TEST_F(OsTool, ArgumentErrorsComeBeforeAnythingRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"read_file"})", "Read file action requires a target path."},
      {R"({"input":"Read notes.txt"})", "Read file action requires a target path."},
      {R"({"action":"open_file"})", "Open file action requires a target path."},
      {R"({"action":"launch","app":"   "})", "Launch action requires an app or command."},
      {R"({"action":"open_url"})", "Open URL action requires a target URL."},
      {R"({"action":"open_url","url":"HTTPS://example.com"})",
       "Open URL only supports full http:// or https:// links."},
      {R"({"action":"open_url","url":"example.com"})", "Open URL only supports full http:// or https:// links."},
      {R"({"action":"focus"})", "Focus action requires a target window title."},
      {R"({"action":"type_text","text":"   "})", "Type text requires a `text` value."},
  };
  for (const auto& [in, details] : cases)
    EXPECT_EQ(failure(Json::parse(in)), std::string("Tool 'os_tool' failed: ") + details) << in;
}

TEST_F(OsTool, PointerAndKeyArgumentErrors) {
  if (!has_display())
    GTEST_SKIP() << "no X display (DISPLAY unset): the input driver needs one before arguments are read";
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"click","x":100.0,"y":20})", "click action requires `x` and `y` coordinates."},
      {R"({"action":"double_click","x":1})", "double_click action requires `x` and `y` coordinates."},
      {R"({"action":"right_click"})", "right_click action requires `x` and `y` coordinates."},
      {R"({"action":"move_mouse","x":"7px","y":1})", "Move mouse requires `x` and `y` coordinates."},
      {R"({"action":"press_key"})", "Press key requires a `key` value."},
      {R"({"action":"press_key","key":"pgup"})", "Unsupported key token 'pgup'."},
      {R"({"action":"press_key","keys":["page up"]})", "Unsupported key token 'page up'."},
      {R"({"action":"hotkey","keys":"ctrl+l"})", "Hotkey requires at least two key tokens, like `Ctrl+L`."},
      {R"({"action":"hotkey","keys":["ctrl+l"]})", "Hotkey requires at least two key tokens, like `Ctrl+L`."},
      {R"({"action":"hotkey","combo":"ctrl+alt+foo"})", "Unsupported key token 'foo'."},
      {R"({"action":"press_key","key":"ctrl+pgdn"})", "Unsupported key token 'pgdn'."},
  };
  for (const auto& [in, details] : cases)
    EXPECT_EQ(failure(Json::parse(in)), std::string("Tool 'os_tool' failed: ") + details) << in;
}

TEST_F(OsTool, InputDriverNeedsADisplay) {
  kelvarin::testing::ScopedEnv display("DISPLAY", std::nullopt);
  EXPECT_EQ(failure(Json{{"action", "click"}}),
            "Tool 'os_tool' failed: Failed to initialize native desktop input: no X display (DISPLAY is not set)");
}

TEST_F(OsTool, WaitClampsAndAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"wait","ms":-20})", R"({"action":"wait","duration_ms":0,"ok":true})"},
      {R"({"action":"wait","ms":30,"duration_ms":5000})", R"({"action":"wait","duration_ms":30,"ok":true})"},
      {R"({"input":"{\"action\":\"wait\",\"ms\":20}"})", R"({"action":"wait","duration_ms":20,"ok":true})"},
      {R"({"action":"wait","duration_ms":"15"})", R"({"action":"wait","duration_ms":15,"ok":true})"},
  };
  for (const auto& [in, want] : cases) {
    auto r = run_os_tool(Json::parse(in));
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, want);
  }
}

TEST_F(OsTool, WaitEndsWhenStopped) {
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = run_os_tool(Json{{"action", "wait"}, {"ms", 30000}}, stop.get_token());
  stopper.join();
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(OsTool, ExplicitActionIsHonouredBesidePlainInputText) {
  auto r = run_os_tool(Json{{"action", "wait"}, {"ms", 10}, {"input", "soon"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"({"action":"wait","duration_ms":10,"ok":true})");
}

TEST_F(OsTool, ReadFilePreviewsTextFiles) {
  const std::string name = "Grüße – notes.LOG";
  std::string body(5000, 'a');
  body.replace(0, 3, "é€😀");
  std::ofstream(dir_ / name) << body;
  fs::create_directory(dir_ / "folder.d");
  std::ofstream(dir_ / "tool.exe") << "MZ";

  auto r = run_os_tool(Json{{"action", "read_file"}, {"path", name}});
  ASSERT_TRUE(r) << tool_error_message(r.error());
  const Json j = Json::parse(*r);
  EXPECT_EQ(j["action"], "read_file");
  EXPECT_EQ(j["path"], (dir_ / name).string());
  EXPECT_EQ(j["name"], name);
  EXPECT_EQ(j["extension"], ".LOG");
  EXPECT_EQ(j["size"], fs::file_size(dir_ / name));
  EXPECT_EQ(j["preview"].get<std::string>().substr(0, 9), "é€😀");
  EXPECT_EQ(j["preview"].get<std::string>().size(), body.size() - 1000);  // 4000 characters

  auto exe = Json::parse(*run_os_tool(Json{{"action", "read_file"}, {"path", "tool.exe"}}));
  EXPECT_TRUE(exe["preview"].is_null());
  EXPECT_EQ(exe["size"], 2);
  std::ofstream(dir_ / "my notes.txt") << "short";
  auto inferred = run_os_tool(Json{{"input", "read my notes.txt"}});
  ASSERT_TRUE(inferred) << tool_error_message(inferred.error());
  EXPECT_EQ(Json::parse(*inferred)["preview"], "short");
  auto folder = Json::parse(*run_os_tool(Json{{"action", "read_file"}, {"path", "folder.d"}}));
  EXPECT_TRUE(folder["size"].is_null());
  EXPECT_EQ(folder["extension"], ".d");

  EXPECT_EQ(failure(Json{{"action", "read_file"}, {"path", "missing 'it'.txt"}}),
            "Tool 'os_tool' failed: File not found: missing 'it'.txt");
  EXPECT_EQ(failure(Json{{"action", "open_file"}, {"path", "nope.txt"}}),
            "Tool 'os_tool' failed: File not found: nope.txt");
}

TEST_F(OsTool, LaunchReportsWhenNothingStarted) {
  EXPECT_EQ(failure(Json{{"action", "launch"}, {"app", "no-such-program-kelvarin"}}),
            "Tool 'os_tool' failed: Failed to launch 'no-such-program-kelvarin': no application, program or file named "
            "'no-such-program-kelvarin' was found");
  // The whole text names the program; it is not split into a program and an argument.
  EXPECT_NE(
      failure(Json{{"action", "launch"}, {"app", "true /etc/hostname"}}).find("Failed to launch 'true /etc/hostname'"),
      std::string::npos);
}

TEST_F(OsTool, LaunchStartsAProgramOnPath) {
  const fs::path marker = dir_ / "launched";
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "kelvarin-fake-app");
    script << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
  }
  fs::permissions(bin / "kelvarin-fake-app", fs::perms::owner_all);
  kelvarin::testing::ScopedEnv path("PATH", bin.string() + ":" + ::getenv("PATH"));
  auto r = run_os_tool(Json{{"input", "launch kelvarin-fake-app"}});
  ASSERT_TRUE(r) << tool_error_message(r.error());
  EXPECT_EQ(*r, R"({"action":"launch","app":"kelvarin-fake-app","ok":true})");
  bool seen = false;
  for (int i = 0; i < 400 && !seen; ++i) {
    seen = fs::exists(marker);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(seen);
}

TEST_F(OsTool, HelperMissingIsReportedUnderTheCallersToolName) {
  helper_.set((dir_ / "no-helper").string());
  auto r = run_get_state_script("vision_analysis");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tool, "vision_analysis");
  EXPECT_NE(r.error().details.find("no-helper"), std::string::npos);
}

TEST_F(OsTool, RuntimeArtifactsDirIsPrivateAndReportsObstacles) {
  fs::create_directories(dir_ / "xdg");
  fs::permissions(dir_ / "xdg", fs::perms::owner_all);
  kelvarin::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_ / "xdg").string());
  auto made = runtime_artifacts_dir("os_tool");
  ASSERT_TRUE(made) << tool_error_message(made.error());
  EXPECT_EQ(*made, (dir_ / "xdg" / "kelvarin_runtime" / "artifacts").string());
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "xdg" / "kelvarin_runtime").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(runtime_artifacts_dir("os_tool"));  // existing folders are no error

  fs::remove_all(*made);
  std::ofstream(*made) << "in the way";
  auto blocked = capture_screenshot("vision_analysis");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().tool, "vision_analysis");
  EXPECT_EQ(blocked.error().details.rfind("Failed to prepare runtime artifacts directory: ", 0), 0u)
      << blocked.error().details;
  EXPECT_NE(blocked.error().details.find("(os error "), std::string::npos);
}

// The element route's decision to type, seen from the engine: a stand-in helper answers the
// element action as the real one would and records every subcommand it is asked to run.
TEST_F(OsTool, ElementTypingFollowsTheFocusCheck) {
  const fs::path log = dir_ / "calls.log";
  const fs::path helper = dir_ / "fake-helper";
  const fs::path sent = dir_ / "sent.json";
  auto write_helper = [&](const std::string& element_answer, bool own_focus = false) {
    std::ofstream out(helper);
    out << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n"
        << "case \"$1\" in\n"
        << "  element-action) cat >/dev/null; printf '%s\\n' '" << element_answer << "' ;;\n"
        << "  focused-window) echo '{\"id\":77,\"title\":\"Form\",\"pid\":9,\"process\":\"app\",\"own\":"
        << (own_focus ? "true" : "false") << "}' ;;\n"
        << "  input) cat > '" << sent.string() << "'; echo '{\"ok\":true}' ;;\n"
        << "esac\n";
    out.close();
    fs::permissions(helper, fs::perms::owner_all);
    fs::remove(log);
  };
  auto calls = [&] {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  helper_.set(helper.string());
  kelvarin::testing::ScopedEnv display("DISPLAY");
  if (!has_display()) display.set(":0");  // only checked for being set; nothing is sent
  const Json input = {{"action", "type_text"}, {"text", "hi"}, {"name", "Button"}};

  write_helper(
      R"({"action":"type_text","method":"focus_ready","verification":"keyboard_typing_unconfirmed","verified":false,"ok":true})");
  auto refused = run_os_tool(input);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details,
            "Failed to type text after focusing element: the matched element did not take the keyboard focus");
  EXPECT_EQ(calls(), std::vector<std::string>{"element-action"});

  write_helper(
      R"({"action":"type_text","method":"focus_ready","verification":"focused_for_keyboard_typing","verified":true,"ok":true})");
  auto typed = run_os_tool(input);
  ASSERT_TRUE(typed) << tool_error_message(typed.error());
  EXPECT_EQ(
      *typed,
      R"({"action":"type_text","method":"uia_focus_then_type","verification":"focused_for_keyboard_typing","verified":true,"ok":true,"typed_chars":2})");
  EXPECT_EQ(calls(), (std::vector<std::string>{"element-action", "focused-window", "input"}));
  // The keys go only to the window that has the focus now, checked as they go out.
  std::ifstream request(sent);
  const Json went = Json::parse(std::string(std::istreambuf_iterator<char>(request), {}));
  EXPECT_EQ(went["destination"]["id"], 77);
  EXPECT_EQ(went["destination"]["kind"], "keys");

  // A control whose focus ends up on Kelvarin's own window gets no keys.
  write_helper(
      R"({"action":"type_text","method":"focus_ready","verification":"focused_for_keyboard_typing","verified":true,"ok":true})",
      true);
  auto own = run_os_tool(input);
  ASSERT_FALSE(own);
  EXPECT_NE(own.error().details.find("Kelvarin's own window"), std::string::npos) << own.error().details;
  EXPECT_EQ(calls(), (std::vector<std::string>{"element-action", "focused-window"}));

  write_helper(
      R"({"action":"type_text","method":"value_pattern","verification":"value_pattern_unconfirmed","verified":false,"ok":true})");
  auto set = run_os_tool(input);
  ASSERT_TRUE(set);
  EXPECT_EQ(Json::parse(*set)["method"], "value_pattern");
  EXPECT_EQ(calls(), std::vector<std::string>{"element-action"}) << "a value that was set is not typed again";
}

// The helper's outcome is read as a script's was: stdout on success, both streams on failure.
TEST_F(OsTool, HelperOutcomeIsReadLikeAScript) {
  struct Case {
    const char* body;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"printf 'a'; printf 'b' >&2; exit 1", false, "a\nb"},
      {"printf '  b \\n' >&2; exit 1", false, "b"},
      {"printf 'a\\n'; exit 3", false, "a"},
      {"printf 'out'; printf 'lost' >&2; exit 0", true, "out"},
      {"printf '\\n\\n {\"x\":1}\\n line two \\n\\n'", true, "{\"x\":1}\n line two"},
      {"exit 0", true, ""},
      {"exit 1", false, ""},
      {"printf 'caf\\303\\251 \\377'", true, "café \xEF\xBF\xBD"},
  };
  const fs::path helper = dir_ / "fake-helper";
  helper_.set(helper.string());
  for (const auto& c : cases) {
    {
      std::ofstream out(helper);
      out << "#!/bin/sh\n" << c.body << "\n";
    }
    fs::permissions(helper, fs::perms::owner_all);
    auto r = run_os_tool(Json{{"action", "list_processes"}});
    ASSERT_EQ(r.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(*r, c.text) << c.body;
    } else {
      EXPECT_EQ(r.error().tool, "os_tool");
      EXPECT_EQ(r.error().details, c.text) << c.body;
    }
  }
}

TEST_F(OsTool, AbandonedCallEndsTheHelperAndItsChildren) {
  const fs::path helper = dir_ / "fake-helper";
  const fs::path pid_file = dir_ / "child.pid";
  {
    std::ofstream out(helper);
    out << "#!/bin/sh\nsleep 300 &\necho $! > '" << pid_file.string() << "'\nwait\n";
  }
  fs::permissions(helper, fs::perms::owner_all);
  helper_.set(helper.string());
  std::stop_source stop;
  std::thread stopper([&] {
    // Wait for the whole line: the file exists a moment before the shell writes the pid.
    auto written = [&] {
      std::ifstream in(pid_file);
      std::string line;
      return std::getline(in, line) && !in.eof();
    };
    for (int i = 0; i < 2000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
  });
  auto r = run_os_tool(Json{{"action", "browser_state"}}, stop.get_token());
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_message(r.error()), "Tool 'os_tool' failed: cancelled");
  int child = 0;
  std::ifstream(pid_file) >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE([&] {
    for (int i = 0; i < 1000; ++i) {
      if (::kill(child, 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }()) << "the helper's child outlived the abandoned call";
}

// Typing goes out in bursts to the destination the gate decided: a stop between bursts, or a
// check that finds the focus elsewhere, sends nothing more and says how much went where. A
// stand-in helper answers the bursts in turn.
TEST_F(OsTool, TypingInBurstsSaysHowMuchWentWhere) {
  const fs::path count = dir_ / "bursts";
  const fs::path helper = dir_ / "fake-helper";
  auto write_helper = [&](const std::string& second_answer) {
    std::ofstream out(helper);
    out << "#!/bin/sh\ncat >/dev/null\necho x >> '" << count.string() << "'\n"
        << "if [ \"$(wc -l < '" << count.string() << "')\" -ge 2 ]; then echo '" << second_answer
        << "'; else echo '{\"ok\":true}'; fi\n";
    out.close();
    fs::permissions(helper, fs::perms::owner_all);
    fs::remove(count);
  };
  const auto bursts = [&] {
    std::ifstream in(count);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  };
  helper_.set(helper.string());
  kelvarin::testing::ScopedEnv display("DISPLAY");
  if (!has_display()) display.set(":0");  // only checked for being set
  const Json input = {
      {"action", "type_text"},
      {"text", std::string(40, 'a')},
      {os_tool::kDestinationKey, {{"id", 7}, {"title", "Terminal"}, {"process", "xterm"}, {"kind", "keys"}}}};
  const std::string other = R"({"id":8,"title":"Other","pid":3,"process":"app","own":false})";
  struct Case {
    const char* name;
    std::string second;  // the helper's answer to the second burst
    bool stop;           // stopped from the engine's side before the first burst
    bool stopped;        // the failure reads as a stop of the typing
    std::string details;
    long bursts;
  };
  const Case cases[] = {
      {"every burst received", R"({"ok":true})", false, false, "", 2},
      {"the focus left between bursts", R"({"ok":false,"check":"left","window":)" + other + "}", false, false,
       "The focus moved to window \"Other\" (app) after 32 of 40 characters; the rest was not typed.", 2},
      {"the focus moved during a burst", R"({"ok":false,"check":"moved","typed":5,"window":)" + other + "}", false,
       false, "The focus moved to window \"Other\" (app) after 37 of 40 characters; the rest was not typed.", 2},
      {"the focus left and came back during a burst",
       R"({"ok":false,"check":"moved","typed":2,"window":{"id":7,"title":"Terminal","process":"xterm","own":false}})",
       false, false,
       "The focus left the window \"Terminal\" (xterm) for a moment after 34 of 40 characters; the rest was not "
       "typed.",
       2},
      {"the operator's hold during a burst", R"({"ok":false,"check":"halted","typed":3})", false, true,
       "Typing was stopped after 35 of 40 characters (the operator paused or stopped the session); 35 of 40 "
       "characters went to the window \"Terminal\" (xterm); the rest was not typed.",
       2},
      {"a menu's grab", R"({"ok":false,"check":"grabbed","grab":"keyboard","typed":0,"window":)" + other + "}", false,
       false,
       "Another program holds the keyboard (an open menu or popup, or the window manager's switcher), so the keys "
       "would go to it instead of the focused window \"Other\" (app). 32 of 40 characters went to the window "
       "\"Terminal\" (xterm); the rest was not typed.",
       2},
      {"the operator took the focus",
       R"({"ok":false,"check":"moved","typed":1,"window":{"id":9,"title":"Kelvarin","process":"kelvarin","own":true}})",
       false, false,
       "You took over: the focus moved to Kelvarin's own window \"Kelvarin\" (kelvarin); 33 of 40 characters went to "
       "the window \"Terminal\" (xterm); the rest was not typed.",
       2},
      {"stopped before the first", R"({"ok":true})", true, true,
       "Typing was stopped after 0 of 40 characters; the rest was not typed.", 0},
  };
  for (const auto& c : cases) {
    write_helper(c.second);
    std::stop_source stop;
    if (c.stop) stop.request_stop();
    auto typed = run_os_tool(input, stop.get_token());
    EXPECT_EQ(typed.has_value(), c.details.empty()) << c.name;
    if (!typed) {
      EXPECT_EQ(typed.error().details, c.details) << c.name;
      EXPECT_TRUE(os_tool::is_stopped_typing(typed.error().details) == c.stopped) << c.name;
      EXPECT_EQ(os_tool::is_took_over(typed.error().details), c.details.starts_with("You took over")) << c.name;
    }
    EXPECT_EQ(bursts(), c.bursts) << c.name;
  }
}
