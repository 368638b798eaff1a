// "kelvarin hello": the command line's one-shot query reaches the chat supervisor through its
// fast-path keyword and this loop, and the run ends "completed".
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/dispatch_fixture.h"
#include "shell/cli_shell.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;

TEST_F(DispatchTest, KelvarinHelloIsAnsweredByTheChatSupervisor) {
  // The seeded chat supervisor when the database has one; else one like it.
  if (scalar("SELECT COUNT(*) FROM supervisors WHERE domain = 'chat'") == "0") {
    add_supervisor("chat", {});
    ASSERT_TRUE(exec("UPDATE supervisors SET fast_path_keywords = 'hello, hi' WHERE domain = 'chat'"));
  }
  script({R"({"status":"completed","summary":"Hello! How can I help?","evidence":[],"artifacts":[],"verified":true})"});

  std::string out;
  Result<void> shell;
  {
    kelvarin::testing::ConsoleCapture printed;
    shell = run_cli_shell({"kelvarin", "hello"});
    out = printed.text();
  }
  ASSERT_TRUE(shell) << shell.error().to_string();
  EXPECT_NE(out.find("Hello! How can I help?"), std::string::npos) << out;

  auto run_rows = rows("SELECT id, status FROM execution_runs WHERE user_query = 'hello'");
  ASSERT_EQ(run_rows.size(), 1u);
  EXPECT_EQ(run_rows[0][1], "completed");
  auto types =
      rows("SELECT event_type, status, domain, step_text FROM execution_events WHERE run_id = ? ORDER BY sequence",
           {std::stoll(run_rows[0][0])});
  EXPECT_EQ(types, (std::vector<std::vector<std::string>>{
                       {"supervisor_started", "running", "chat", "Executing fast-path request"},
                       {"supervisor_iteration", "running", "chat", "Executing fast-path request"}}));
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_TRUE(prompts()[0].starts_with("GOAL: hello\nTASK: Executing fast-path request\n\n"));
}
