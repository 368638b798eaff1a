// The request entry end to end: the history it logs and the recent-conversation context that
// reaches the model, built from the stored conversation without its marker lines.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/run_fixture.h"
#include "engine/system/process_request.h"
#include "engine/tests_support.h"

using namespace kelvarin;
using namespace kelvarin::testing;

class ProcessRequest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
    server_.add_rule(Json{{"path", "/api/chat"}, {"content", "answer"}});
  }
};

TEST_F(ProcessRequest, LogsTheHistoryAndSendsTheRecentContext) {
  std::ofstream(dir_ / "a.png", std::ios::binary) << "PNG";
  const int64_t conv = add_conversation();
  const int64_t first = add_message(conv, "user", "ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{}]]\nfirst");
  add_attachment(first, "a.png", (dir_ / "a.png").string(), "image/png");
  add_attachment(first, "b.pdf", "kelvarin_files/b.pdf", "application/pdf");
  add_message(conv, "system", "note");
  add_message(conv, "user", "hello again");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(process_request(engine(), conv, "hello again"), "answer");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("📜 History has 3 messages.\n   [M0] USER: (3 items)\n   [M1] ASST: 1\n   [M2] USER: (1 items)\n"),
            std::string::npos)
      << out;

  const auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messages"].back()["content"],
            "Context:\nRecent conversation context (current session only):\n[USER]: first\n[SYSTEM]: note\n"
            "[USER]: hello again\n\nUser Question: hello again");
}

TEST_F(ProcessRequest, ShortConversationHasNoRecentContext) {
  const int64_t conv = add_conversation();
  add_message(conv, "assistant", "welcome");
  add_message(conv, "user", "hello");
  ::testing::internal::CaptureStdout();
  process_request(engine(), conv, "hello");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("📜 History has 2 messages.\n   [M0] ASST: 1\n   [M1] USER: (1 items)\n"), std::string::npos) << out;
  EXPECT_EQ(chats().back()["messages"].back()["content"], "Context:\nNo recent context.\n\nUser Question: hello");
}
