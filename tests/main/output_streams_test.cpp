// What each face of the built program writes on each stream: standard output carries only the
// face's product (launch lines, the report, the reply, the address to open), standard error the
// log, whose warnings stay at KELVARIN_LOG_LEVEL=warn and whose failures stay at error. Also the
// desktop helper, whose one line of JSON on standard output the engine reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fake_model_server/fake_model_server.h"
#include "support/regex.h"
#include "support/text.h"
#include "support_lib/temp_dir.h"
#include "support_lib/watched_program.h"

namespace kelvarin {
namespace {

using testing::lines_of;

enum class Fixture {
  kNone,
  kIdsFileBlocked,   // kelvarin.db-ids is a folder: start-up warns and goes on
  kDatabaseBlocked,  // kelvarin.db is a folder: start-up fails
};

struct StreamCase {
  const char* name;
  std::vector<std::string> args;  // after the program's path
  const char* level = "";         // KELVARIN_LOG_LEVEL; "" leaves it unset
  Fixture fixture = Fixture::kNone;
  //! Standard output line by line, each a pattern matched whole; with `out_goes_on`, the lines
  //! that follow are the face's product too (the report, the reply) and are not listed.
  std::vector<std::string> out;
  bool out_goes_on = false;
  std::vector<std::string> err_has;    // each matches a line of standard error
  std::vector<std::string> err_lacks;  // none matches a line of standard error
  //! For the faces that serve until stopped: SIGTERM once each pattern has matched a line of its
  //! stream (standard output, standard error).
  std::vector<std::string> stop_after_out, stop_after_err;
  //! nullopt: stopped at a point where the program may not handle signals yet.
  std::optional<int> exit_code = 0;
  bool window = false;
};

const std::string kLaunch = R"(📍 Kelvarin launched with args: \["[^"]*/kelvarin"(, "[^"]*")*\])";
const std::string kCli = "🖥️ Entering CLI mode...";
const std::string kServing = R"(🌐 Kelvarin is serving on http://k[0-9a-f]{20}\.localhost:[0-9]+/)";
const std::string kOpen = R"(🔑 Open http://k[0-9a-f]{20}\.localhost:[0-9]+/auth\?token=[0-9a-f]+)";
const std::string kConnecting = R"(🚀 Connecting to SQLite at .*)";
const std::string kInitDone = "✨ Database initialization complete.";
const std::string kResourceDone = "✅ Database resource initialization successful!";
const std::string kIdsWarning =
    "⚠️  Row ids are not shared with other processes: the id state file cannot be opened.";
const std::string kRendered = "🏗️  App component rendering...";
// WebKit's own echo of the page's console ("<source>:<line>:<column>: CONSOLE LOG <text>"): the
// page's lines reach the log once, through the window's message handler.
const std::string kConsoleEcho = "(.*: )?CONSOLE [A-Z]+ .*";

// Lines of the log: none of them may reach standard output in any face.
const std::vector<std::string> kLogLines = {kConnecting,
                                            kInitDone,
                                            kResourceDone,
                                            kRendered,
                                            kConsoleEcho,
                                            "⚠️.*",
                                            "❌.*",
                                            "Error: .*",
                                            "🔍 ORCHESTRATOR: .*",
                                            "🛠️  Database resource initialization started...",
                                            "🌱 Initializing v10 Database Environment...",
                                            "📜 Running database migrations.*",
                                            "🛡️ The window's web process.*"};

const std::vector<StreamCase> kFaces = {
    {.name = "window",
     .out = {kLaunch},
     .err_has = {kConnecting, kResourceDone, kRendered},
     .err_lacks = {kConsoleEcho},
     .stop_after_err = {kRendered},
     .window = true},
    {.name = "window at warn",
     .level = "warn",
     .fixture = Fixture::kIdsFileBlocked,
     .out = {kLaunch},
     .err_has = {kIdsWarning},
     .err_lacks = {kConnecting},
     .stop_after_err = {kIdsWarning},
     .exit_code = std::nullopt,
     .window = true},
    {.name = "--serve",
     .args = {"--serve"},
     .out = {kLaunch, kServing, kOpen},
     .err_has = {kConnecting, kResourceDone},
     .stop_after_out = {kOpen},
     .stop_after_err = {kResourceDone}},
    {.name = "--serve at warn",
     .args = {"--serve"},
     .level = "warn",
     .fixture = Fixture::kIdsFileBlocked,
     .out = {kLaunch, kServing, kOpen},
     .err_has = {kIdsWarning},
     .err_lacks = {kConnecting},
     .stop_after_out = {kOpen},
     .stop_after_err = {kIdsWarning}},
    {.name = "info",
     .args = {"info"},
     .out = {kLaunch, kCli, "", "🚀 NUV AGENT SYSTEM CONFIGURATION", "=+"},
     .out_goes_on = true,
     .err_has = {kConnecting, kInitDone}},
    {.name = "info at warn",
     .args = {"info"},
     .level = "warn",
     .fixture = Fixture::kIdsFileBlocked,
     .out = {kLaunch, kCli, "", "🚀 NUV AGENT SYSTEM CONFIGURATION", "=+"},
     .out_goes_on = true,
     .err_has = {kIdsWarning},
     .err_lacks = {kConnecting, kInitDone}},
    {.name = "smoke",
     .args = {"smoke"},
     .out = {kLaunch, kCli, "🧪 Running deterministic smoke test...",
             R"(✅ Smoke test stored a user message and chart response in conversation [0-9]+\.)"},
     .err_has = {kInitDone}},
    {.name = "a question",
     .args = {"what", "is", "up"},
     .out = {kLaunch, kCli, "🚀 CLI Query: what is up", "", "✅ FINAL RESULT:", "pong"},
     .out_goes_on = true,
     .err_has = {kInitDone, R"(🔍 ORCHESTRATOR: Received query \[len=10\])"}},
    {.name = "a question at error, failing",
     .args = {"what", "is", "up"},
     .level = "error",
     .fixture = Fixture::kDatabaseBlocked,
     .out = {kLaunch, kCli},
     .err_has = {"Error: failed to connect to SQLite database: .*"},
     .err_lacks = {kConnecting, "⚠️.*"},
     .exit_code = 1},
};

class OutputStreams : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(model_server_.start()); }
  void TearDown() override { model_server_.stop(); }

  void check(const StreamCase& c) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir("kelvarin-streams");
    if (c.fixture == Fixture::kIdsFileBlocked) std::filesystem::create_directory(dir / "kelvarin.db-ids");
    if (c.fixture == Fixture::kDatabaseBlocked) std::filesystem::create_directory(dir / "kelvarin.db");
    std::filesystem::create_directory(dir / "xdg");

    testing::WatchedRun run;
    run.argv = {KELVARIN_PATH};
    run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
    run.cwd = dir.path();
    run.env = {{"OLLAMA_HOST", model_server_.url()},
               {"XDG_RUNTIME_DIR", (dir / "xdg").string()},
               {"KELVARIN_LOG_LEVEL", c.level},
               {"NO_AT_BRIDGE", "1"},
               {"GTK_MODULES", ""}};
    if (!c.stop_after_out.empty() || !c.stop_after_err.empty()) {
      run.stop_when = [&](const std::string& out, const std::string& err) {
        return all_seen(c.stop_after_out, out) && all_seen(c.stop_after_err, err);
      };
    }
    const testing::WatchedOutput got = testing::run_watched(run);
    const std::string both = "\n--- standard output:\n" + got.out + "--- standard error:\n" + got.err;
    ASSERT_FALSE(got.timed_out) << both;
    EXPECT_EQ(got.stopped, static_cast<bool>(run.stop_when)) << both;
    if (c.exit_code) {
      EXPECT_EQ(got.exit_code, *c.exit_code) << both;
    }

    const auto out = lines_of(got.out);
    const auto err = lines_of(got.err);
    if (c.out_goes_on)
      ASSERT_GT(out.size(), c.out.size()) << both;
    else
      ASSERT_EQ(out.size(), c.out.size()) << both;
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_TRUE(whole(c.out[i]).matches(out[i])) << c.out[i] << both;
    for (const auto& line : out)
      for (const auto& log_line : kLogLines) EXPECT_FALSE(whole(log_line).matches(line)) << line << both;
    for (const auto& p : c.err_has) EXPECT_TRUE(any_line(p, err)) << "missing: " << p << both;
    for (const auto& p : c.err_lacks) EXPECT_FALSE(any_line(p, err)) << "present: " << p << both;
  }

  static Regex whole(const std::string& pattern) { return Regex::must("^(?:" + pattern + ")$"); }
  static bool any_line(const std::string& pattern, const std::vector<std::string>& lines) {
    const Regex r = whole(pattern);
    for (const auto& l : lines)
      if (r.matches(l)) return true;
    return false;
  }
  static bool all_seen(const std::vector<std::string>& patterns, const std::string& text) {
    // Only whole lines count: a line still being written may match a prefix of the pattern.
    const auto lines = lines_of(text.substr(0, text.rfind('\n') + 1));
    for (const auto& p : patterns)
      if (!any_line(p, lines)) return false;
    return true;
  }

  testing::FakeModelServer model_server_;
};

TEST_F(OutputStreams, EachCommandLineAndServerFaceKeepsItsProductApartFromTheLog) {
  model_server_.add_rule(Json{{"path", "/api/chat"}, {"content", "pong"}, {"times", 100}});
  for (const auto& c : kFaces)
    if (!c.window) check(c);
}

// The helper's contract with the engine: on success one line of JSON on standard output and
// nothing else; on failure nothing there and its error on standard error, at any log level.
TEST_F(OutputStreams, TheDesktopHelperPrintsItsJsonAloneAndItsFailureOnStandardError) {
  testing::TempDir dir("kelvarin-streams");
  const std::string file = (dir / "note.txt").string();
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  const struct {
    std::vector<std::string> args;
    const char* level;
    int exit_code;
    std::string out;  // pattern of the one line, or "" for no output at all
    std::string err;  // pattern of the whole of standard error
  } cases[] = {
      {{"read-file", file}, "", 0, R"(\{.*"name":"note\.txt".*\})", ""},
      {{"read-file", file}, "debug", 0, R"(\{.*"name":"note\.txt".*\})", ""},
      {{"read-file", file + ".missing"}, "error", 1, "", "File not found: .*note\\.txt\\.missing\n"},
      {{"no-such-command"}, "error", 2, "", "usage: kelvarin-desktop (.|\n)*"},
  };
  for (const auto& c : cases) {
    testing::WatchedRun run;
    run.argv = {KELVARIN_DESKTOP_HELPER_PATH};
    run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
    run.cwd = dir.path();
    run.env = {{"KELVARIN_LOG_LEVEL", c.level}};
    const auto got = testing::run_watched(run);
    SCOPED_TRACE(text::join(c.args, " "));
    ASSERT_FALSE(got.timed_out);
    EXPECT_EQ(got.exit_code, c.exit_code) << got.err;
    if (c.out.empty()) {
      EXPECT_EQ(got.out, "");
    } else {
      ASSERT_EQ(lines_of(got.out).size(), 1u) << got.out;
      EXPECT_TRUE(whole(c.out).matches(lines_of(got.out)[0])) << got.out;
    }
    EXPECT_TRUE(whole(c.err).matches(got.err)) << got.err;
  }
}

// The window needs the X screen: its rows run in the suites that share it.
class OutputStreamsOnScreen : public OutputStreams {};

TEST_F(OutputStreamsOnScreen, TheWindowPrintsItsLaunchLineAloneAndLogsTheRest) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run through scripts/with_desktop.sh";
  for (const auto& c : kFaces)
    if (c.window) check(c);
}

}  // namespace
}  // namespace kelvarin
