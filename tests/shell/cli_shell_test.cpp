// The command-line face: the configuration report and one query, run in-process against a fresh
// database and the fake model server; and `kelvarin info` run as the built program.
#include <gtest/gtest.h>

#include "engine/run_fixture.h"
#include "engine/tests_support.h"
#include "platform/process_runner.h"
#include "shell/cli_shell.h"
#include "support_lib/temp_dir.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

struct ShellRun {
  Result<void> result;
  std::string out;
};

ShellRun run_shell(const std::vector<std::string>& args) {
  ConsoleCapture printed;
  ShellRun r;
  r.result = run_cli_shell(args);
  r.out = printed.text();
  return r;
}

bool has_line(const std::string& out, const std::string& line) {
  for (const auto& l : text::split(out, "\n"))
    if (l == line) return true;
  return false;
}

}  // namespace

class CliShell : public EngineTest {};

TEST_F(CliShell, InfoReportOnAFreshDatabase) {
  auto r = run_shell({"kelvarin", "INFO", "ignored"});
  ASSERT_TRUE(r.result) << r.result.error().to_string();
  EXPECT_TRUE(has_line(r.out, "Total Agents: " + std::to_string(count("agents")))) << r.out;
  EXPECT_TRUE(has_line(r.out, "Total Tools:  " + std::to_string(count("tools")))) << r.out;
  for (const char* line :
       {"🚀 NUV AGENT SYSTEM CONFIGURATION", "=================================", "Runtime:      native core tools",
        "🤖 AVAILABLE AGENTS", "--------------------", "🛠️  SYSTEM TOOLS & USAGE", "-----------------------"})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  EXPECT_TRUE(has_line(r.out, "Runtime Dir:  " + (dir_ / "xdg" / "kelvarin_runtime").string())) << r.out;
  EXPECT_EQ(exec("UPDATE conversations SET title = title WHERE title = 'CLI Conversation'"), 1);
}

TEST_F(CliShell, InfoListsAgentsAndTools) {
  engine();
  clear_catalogue();
  const int64_t agent = add_agent("A twenty-five char name!!", "chat", "i", "", "Talks");
  add_agent("Bare", "web", "i", "", "No tools");
  const int64_t tool = add_tool("charting", "chart");
  add_tool("lonely", std::nullopt);
  exec("INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", {next_id(db()), agent, tool});
  auto r = run_shell({"kelvarin", "--info"});
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(has_line(r.out, "● A twenty-five char name!! | Talks")) << r.out;
  EXPECT_TRUE(has_line(r.out, "  └── Equipped Tools: charting"));
  EXPECT_TRUE(has_line(r.out, "● Bare                 | No tools"));
  EXPECT_TRUE(has_line(r.out, "⚙️  charting                "));
  EXPECT_TRUE(has_line(r.out, "   Safety Level: standard"));
  EXPECT_TRUE(has_line(r.out, "   Utilized By: A twenty-five char name!!"));
  EXPECT_TRUE(has_line(r.out, "   Utilized By: (Infrastructure / Internal)"));
  EXPECT_EQ(r.out.find("Runtime Path:"), std::string::npos);  // native tools without a script path
}

TEST_F(CliShell, OneQueryIsAnsweredAndNotStored) {
  engine();
  clear_catalogue();
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Hi there."}});
  auto r = run_shell({"kelvarin", "hello", "there"});
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(has_line(r.out, "🚀 CLI Query: hello there"));
  EXPECT_NE(r.out.find("\n✅ FINAL RESULT:\nHi there.\n"), std::string::npos) << r.out;
  EXPECT_EQ(exec("UPDATE messages SET role = role"), 0);
  // the console conversation is reused by the next run
  ASSERT_TRUE(run_shell({"kelvarin", "info"}).result);
  EXPECT_EQ(exec("UPDATE conversations SET title = title WHERE title = 'CLI Conversation'"), 1);
}

// A one-shot request lives no longer than its start-up: a list asked at start-up would serve it.
// Start-up over a seeded database asks for none.
TEST_F(CliShell, AOneShotRequestAsksForTheModelListOnce) {
  engine();
  clear_catalogue();
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Hi there."}});
  auto tags = [&] {
    size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/api/tags";
    return n;
  };
  size_t before = tags();
  ASSERT_TRUE(run_shell({"kelvarin", "hello"}).result);
  EXPECT_EQ(tags() - before, 1u);
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

// A second run of the built program over the same folders writes, replaces and touches no file:
// not the database, not the staged tool runtime.
TEST_F(CliShell, BuiltProgramRunTwiceChangesNoFile) {
  auto snapshot = [&] { return file_states(dir_); };
  auto first = run_built_program({"info"});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->exit_code, 0) << first->stdout_text << first->stderr_text;
  const auto before = snapshot();
  ASSERT_TRUE(before.count((dir_ / "kelvarin.db").string()));
  ASSERT_TRUE(before.count((dir_ / "xdg" / "kelvarin_runtime" / "requests.py").string()));
  auto second = run_built_program({"info"});
  ASSERT_TRUE(second);
  ASSERT_EQ(second->exit_code, 0) << second->stderr_text;
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CliShell, InitFailureIsTheShellsError) {
  std::filesystem::create_directory(dir_ / "kelvarin.db");  // a folder where the file should be
  auto r = run_shell({"kelvarin", "info"});
  ASSERT_FALSE(r.result);
  EXPECT_FALSE(r.result.error().to_string().empty());
}

// A database that refuses the console conversation stops the command with its reason, in the
// shell and as the built program's one error line and status: no request runs under id 0.
TEST_F(CliShell, ARefusedConsoleConversationStopsTheCommand) {
  engine();
  exec("CREATE TRIGGER refuse_console BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string reason = "failed to create the console conversation: ";
  for (const char* command : {"info", "hello"}) {
    auto r = run_shell({"kelvarin", command});
    ASSERT_FALSE(r.result) << command;
    EXPECT_EQ(r.result.error().to_string().rfind(reason, 0), 0u) << r.result.error().to_string();
    EXPECT_EQ(r.out.find("NUV AGENT SYSTEM"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(server_.chat_requests().empty());
  auto built = run_built_program({"info"});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->exit_code, 1) << built->stderr_text;
  EXPECT_NE(built->stderr_text.find("Error: " + reason), std::string::npos) << built->stderr_text;
}

TEST_F(CliShell, BuiltProgramPrintsTheReport) {
  ProcessOptions o;
  o.argv = {KELVARIN_PATH, "info"};
  o.cwd = dir_.string();
  o.env = {{"OLLAMA_HOST", server_.url()}, {"XDG_RUNTIME_DIR", (dir_ / "xdg").string()}};
  o.timeout = std::chrono::seconds(60);
  auto r = run_process(o);
  ASSERT_TRUE(r);
  // A program that no longer starts its command-line face fails here; it is not skipped.
  ASSERT_NE(r->stdout_text.find("Entering CLI mode"), std::string::npos) << r->stdout_text << r->stderr_text;
  EXPECT_EQ(r->exit_code, 0) << r->stderr_text;
  EXPECT_TRUE(has_line(r->stdout_text, "🚀 NUV AGENT SYSTEM CONFIGURATION")) << r->stdout_text;
  EXPECT_TRUE(has_line(r->stdout_text, "Total Agents: " + std::to_string(count("agents")))) << r->stdout_text;
}

TEST_F(CliShell, BuiltProgramReportsAFailedShellOnceAndExitsNonZero) {
  std::filesystem::create_directory(dir_ / "kelvarin.db");  // the database cannot be opened
  ProcessOptions o;
  o.argv = {KELVARIN_PATH, "info", "a\"b"};
  o.cwd = dir_.string();
  o.env = {{"OLLAMA_HOST", "http://127.0.0.1:9"}, {"XDG_RUNTIME_DIR", (dir_ / "xdg").string()}};
  o.timeout = std::chrono::seconds(60);
  auto r = run_process(o);
  ASSERT_TRUE(r);
  const auto out_lines = text::split(r->stdout_text, "\n");
  ASSERT_GE(out_lines.size(), 2u) << r->stdout_text;
  // The launch line comes first, before the face is chosen, with the arguments in debug-list form.
  EXPECT_EQ(out_lines[0],
            std::string("📍 Kelvarin launched with args: [\"") + KELVARIN_PATH + "\", \"info\", \"a\\\"b\"]");
  EXPECT_EQ(out_lines[1], "🖥️ Entering CLI mode...");
  size_t error_lines = 0;
  for (const auto& l : text::split(r->stderr_text, "\n"))
    if (text::starts_with(l, "Error: ")) ++error_lines;
  EXPECT_EQ(error_lines, 1u) << r->stderr_text;
  EXPECT_EQ(r->exit_code, 1);
}

// The seeded Chat Supervisor takes "explain" on its fast path and carries the charting tool: the
// built program prints the chart itself and closes the run with it.
TEST_F(CliShell, BuiltProgramAnswersAChartRequestWithTheChart) {
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"content", R"({"tool":"charting","input":{"chart_type":"bar","title":"Sales",)"
                                    R"("labels":["2024","2025","2026"],"data":[10,20,30]}})"}});
  auto r = run_built_program({"explain our sales as a bar chart: 2024 10, 2025 20, 2026 30"});
  ASSERT_TRUE(r);
  // A program that no longer starts its command-line face fails here; it is not skipped.
  ASSERT_NE(r->stdout_text.find("Entering CLI mode"), std::string::npos) << r->stdout_text << r->stderr_text;
  ASSERT_EQ(r->exit_code, 0) << r->stderr_text;
  const std::string marker = "\n✅ FINAL RESULT:\n";
  const size_t at = r->stdout_text.find(marker);
  ASSERT_NE(at, std::string::npos) << r->stdout_text;
  const std::string answer = r->stdout_text.substr(at + marker.size());
  EXPECT_TRUE(text::starts_with(answer, "---CHART_SVG---\n<svg")) << answer.substr(0, 300);
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "completed");
  EXPECT_EQ(rows[0].final_response.value_or("") + "\n", answer);
  EXPECT_EQ(trace_summary(), (std::vector<std::string>{"1:supervisor_started:running", "2:supervisor_iteration:running",
                                                       "3:tool_requested:running", "4:tool_completed:completed"}));
}

// The log goes to standard error, apart from the reply on standard output; the request's text
// appears in it only when the debug level is asked for.
TEST_F(CliShell, BuiltProgramLogsTheRequestTextOnlyAtTheDebugLevel) {
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "pong"}});
  const std::string secret = "hello there zebra-42";
  const struct {
    const char* level;
    bool shows_text;
  } cases[] = {{"", false}, {"info", false}, {"debug", true}};
  for (const auto& c : cases) {
    auto r = run_built_program({secret}, {{"KELVARIN_LOG_LEVEL", c.level}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->exit_code, 0) << r->stderr_text;
    EXPECT_NE(r->stdout_text.find("🚀 CLI Query: " + secret + "\n"), std::string::npos) << r->stdout_text;
    EXPECT_EQ(r->stdout_text.find("🔍 ORCHESTRATOR"), std::string::npos) << r->stdout_text;
    EXPECT_NE(r->stderr_text.find("🔍 ORCHESTRATOR: Received query [len=" + std::to_string(secret.size()) + "]"),
              std::string::npos)
        << r->stderr_text;
    EXPECT_EQ(r->stderr_text.find(secret) != std::string::npos, c.shows_text) << c.level << "\n" << r->stderr_text;
  }
}

// Among several conversations with its title, the console takes the most recently updated one,
// whatever the order of their ids; a title in another case or a newer conversation of another
// title does not count.
TEST_F(CliShell, TheMostRecentlyUpdatedConsoleConversationIsUsed) {
  engine();
  clear_catalogue();
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "pong"}});
  const int64_t oldest = next_id(db());
  const int64_t newest = next_id(db());
  const int64_t older = next_id(db());
  const char* insert = "INSERT INTO conversations (id, title, updated_at) VALUES (?, ?, ?)";
  exec(insert, {oldest, std::string("CLI Conversation"), std::string("2020-01-01 00:00:00")});
  exec(insert, {newest, std::string("CLI Conversation"), std::string("2024-01-01 00:00:00")});
  exec(insert, {older, std::string("CLI Conversation"), std::string("2022-06-01 00:00:00")});
  exec(insert, {next_id(db()), std::string("cli conversation"), std::string("2030-01-01 00:00:00")});
  exec(insert, {next_id(db()), std::string("Smoke Test"), std::string("2031-01-01 00:00:00")});
  ASSERT_TRUE(run_shell({"kelvarin", "hello"}).result);
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status WHERE conversation_id = ?", {newest}), 1);
  EXPECT_EQ(exec("UPDATE execution_runs SET status = status"), 1);
  // The report finds the same one and creates none.
  ASSERT_TRUE(run_shell({"kelvarin", "info"}).result);
  EXPECT_EQ(exec("UPDATE conversations SET title = title WHERE title = 'CLI Conversation'"), 3);
}
