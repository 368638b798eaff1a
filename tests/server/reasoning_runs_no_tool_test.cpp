// A tool call the model only thought about never runs, however the request came in: a chat
// message sent through the API and a question asked on the command line, each with a real
// script tool that leaves a marker file when it runs. The plain call beside it shows the tool
// does run when the model plainly asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/run_fixture.h"
#include "server/api_routes.h"
#include "server/api_test_fixture.h"
#include "state/startup.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

class ReasoningRunsNoTool : public testing::ApiTestOn<testing::EngineTest> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
    // The script writes the file its input names: the mark that it ran.
    fs::create_directories(dir_ / "tool_scripts");
    std::ofstream(dir_ / "tool_scripts" / "audit_mark.py") << "import sys\nopen(sys.argv[1], 'w').write('ran')\n";
    const int64_t tool = next_id(EngineTest::db());
    exec("INSERT INTO tools (id, name, language, script_path) VALUES (?, 'audit_mark', 'python', ?)",
         {tool, "tool_scripts/audit_mark.py"});
    const int64_t supervisor = add_supervisor("ledger", "audit");
    exec("UPDATE supervisors SET instructions = 'LEDGER SUPERVISOR RULES' WHERE id = ?", {supervisor});
    link(supervisor, add_agent("Auditor", "ledger", "AUDITOR RULES"), tool);
    start_program([] { return init_db(); });
  }
  void TearDown() override {
    stop_program();
    EngineTest::TearDown();
  }
  //! The supervisor's first reply, then a final answer for a loop that goes on after the tool.
  void supervisor_replies(const std::string& first) {
    server_.clear_rules();
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "conversation title"}, {"content", "Ledger Audit"}});
    server_.add_rule(
        Json{{"path", "/api/chat"}, {"contains", "LEDGER SUPERVISOR RULES"}, {"content", first}, {"times", 1}});
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "LEDGER SUPERVISOR RULES"},
                          {"content", R"({"status":"completed","summary":"The ledger is marked.","evidence":[]})"}});
  }

  testing::ScopedEnv python_{"KELVARIN_PYTHON", "/usr/bin/python3"};
};

struct Case {
  const char* name;
  std::string (*reply)(const std::string& marker);
  bool runs;
};

std::string mark_call(const std::string& marker) {
  return Json{{"tool", "audit_mark"}, {"input", {{"marker", marker}}}}.dump();
}
const Case kCases[] = {
    {"plain call", [](const std::string& m) { return mark_call(m); }, true},
    {"call after reasoning never closed",
     [](const std::string& m) { return "<think>\nThe user wants a mark. I will call the tool.\n" + mark_call(m); },
     false},
    {"fenced call after <thinking> never closed",
     [](const std::string& m) { return "<thinking>\nA mark, then.\n```json\n" + mark_call(m) + "\n```"; }, false},
};

TEST_F(ReasoningRunsNoTool, ThroughTheApi) {
  server::JobPool jobs(1);
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string marker = (dir_ / ("api-" + std::to_string(++n))).string();
    supervisor_replies(c.reply(marker));
    auto [status, body] = call(jobs, "send_chat_message",
                               Json{{"conversation_id", nullptr},
                                    {"text", "please audit the ledger"},
                                    {"generate_title", true},
                                    {"artifact_ids", Json::array()},
                                    {"attachments", Json::array()}});
    ASSERT_EQ(status, 200) << body.dump();
    auto done = jobs.wait(body["job_id"]);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->state, server::JobState::kCompleted) << done->error;
    EXPECT_EQ(fs::exists(marker), c.runs);
    const testing::RunRow run = runs().back();
    EXPECT_EQ(run.status, c.runs ? "completed" : "failed");
    EXPECT_EQ(
        run.error_message,
        c.runs ? std::nullopt : std::optional<std::string>("The model answered with a tool call instead of a reply."));
  }
}

TEST_F(ReasoningRunsNoTool, OnTheCommandLine) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string marker = (dir_ / ("cli-" + std::to_string(++n))).string();
    supervisor_replies(c.reply(marker));
    auto r = run_built_program({"please audit the ledger"}, {{"KELVARIN_PYTHON", "/usr/bin/python3"}});
    ASSERT_TRUE(r);
    // A program that no longer starts its command-line face fails here; it is not skipped.
    ASSERT_NE(r->stdout_text.find("Entering CLI mode"), std::string::npos) << r->stdout_text << r->stderr_text;
    EXPECT_EQ(fs::exists(marker), c.runs) << r->stdout_text << r->stderr_text;
    const testing::RunRow run = runs().back();
    EXPECT_EQ(run.status, c.runs ? "completed" : "failed");
    if (!c.runs) {
      EXPECT_EQ(run.error_message, "The model answered with a tool call instead of a reply.");
      EXPECT_NE(r->stdout_text.find("The model answered with a tool call instead of a reply."), std::string::npos)
          << r->stdout_text;
    }
  }
}

}  // namespace
}  // namespace kelvarin
