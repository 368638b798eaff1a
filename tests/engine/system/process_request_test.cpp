// The request entry end to end: the history it logs and the recent-conversation context that
// reaches the model, built from the stored conversation without its marker lines; and the run
// each request reports as its own.
#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>
#include <thread>

#include "backend/execution.h"
#include "db/sqlite.h"
#include "engine/run_fixture.h"
#include "engine/system/process_request.h"
#include "engine/tests_support.h"
#include "support/quitting.h"
#include "support_lib/log_capture.h"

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

TEST_F(ProcessRequest, SendsTheRecentContextWithoutALogLinePerMessage) {
  std::ofstream(dir_ / "a.png", std::ios::binary) << "PNG";
  const int64_t conv = add_conversation();
  const int64_t first = add_message(conv, "user", "ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{}]]\nfirst");
  add_attachment(first, "a.png", (dir_ / "a.png").string(), "image/png");
  add_attachment(first, "b.pdf", "kelvarin_files/b.pdf", "application/pdf");
  add_message(conv, "system", "note");
  add_message(conv, "user", "hello again");

  kelvarin::testing::LogCapture logged;
  EXPECT_EQ(process_request(engine(), conv, "hello again").reply, "answer");
  const std::string out = logged.text();
  // At the default level a long conversation costs no log line per message.
  EXPECT_EQ(out.find("History has"), std::string::npos) << out;
  EXPECT_EQ(out.find("[M0]"), std::string::npos) << out;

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
  process_request(engine(), conv, "hello");
  EXPECT_EQ(chats().back()["messages"].back()["content"], "Context:\nNo recent context.\n\nUser Question: hello");
}

// Every road reports the run its request made, also when a newer run of the same conversation
// exists (here one stamped in the future, as another request's run would be).
class ProcessRequestRunId : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
    add_agent("Router", "orchestrator", "ROUTER RULES");
    add_supervisor("web", "weather", 1);
    server_.add_rule(
        Json{{"path", "/api/chat"},
             {"contains", "exchange rate"},
             {"content", R"({"route":"single_domain","domain":"research","personality_mode":"operator","reason":"r"})"},
             {"times", 1}});
    server_.add_rule(Json{{"path", "/api/chat"}, {"content", "answer"}});
  }
  //! The id of the run whose query is `request`, in `conv`.
  std::optional<int64_t> run_of(int64_t conv, const std::string& request) {
    auto r = db().pool->with([&](db::Connection& c) {
      return c.query_i64("SELECT id FROM execution_runs WHERE conversation_id = ? AND user_query = ?", {conv, request});
    });
    return r && *r ? std::optional<int64_t>(**r) : std::nullopt;
  }
};

TEST_F(ProcessRequestRunId, EveryRoadReportsItsOwnRun) {
  struct Case {
    const char* road;
    std::string request;
    bool dead_server = false;
  };
  const Case cases[] = {
      {"direct chat", "hello"},
      {"screenshot follow-up", "Where did you save it?"},
      {"supervisor fast path", "What is the Weather in Paris?"},
      {"planned road", "Look up today's exchange rate of the euro"},
      {"model server down", "hello there", true},
  };
  for (const Case& c : cases) {
    if (c.dead_server) use_dead_server();
    const int64_t conv = add_conversation();
    add_message(conv, "user", "take a screenshot");
    add_attachment(add_message(conv, "assistant", "Here"), "shot.png", "kelvarin_files/shot.png", "image/png");
    exec(
        "INSERT INTO execution_runs (id, conversation_id, user_query, status, started_at) "
        "VALUES (?, ?, 'another request', 'running', '2999-01-01 00:00:00')",
        {next_id(db()), conv});
    kelvarin::testing::LogCapture quiet;
    const RunOutcome outcome = process_request(engine(), conv, c.request);
    ASSERT_TRUE(outcome.run_id) << c.road;
    EXPECT_EQ(outcome.run_id, run_of(conv, c.request)) << c.road;
    auto run = get_execution_run(db(), *outcome.run_id);
    ASSERT_TRUE(run && *run) << c.road;
    EXPECT_NE((*run)->status, "running") << c.road << ": the road closed its run";
  }
}

// A write of the run that fails ends it "failed" with the storage error, which the outcome carries:
// nothing reads "completed" that was not stored. Without a run row the request does not run.
TEST_F(ProcessRequestRunId, AFailedWriteOfTheRunIsItsFailure) {
  struct Case {
    const char* name;
    const char* trigger;
    std::optional<std::string> status;  // of the run row; none: no row
    const char* error;                  // a part of the storage error
    bool model_asked;
  };
  const Case cases[] = {
      {"run row", "BEFORE INSERT ON execution_runs BEGIN SELECT RAISE(ABORT, 'no room'); END", std::nullopt,
       "the run could not be stored", false},
      {"trace event",
       "BEFORE INSERT ON execution_events WHEN NEW.event_type = 'direct_chat_completed' "
       "BEGIN SELECT RAISE(ABORT, 'no room'); END",
       "failed", "a trace event could not be stored", true},
      {"run result",
       "BEFORE UPDATE ON execution_runs WHEN NEW.status = 'completed' "
       "BEGIN SELECT RAISE(ABORT, 'no room'); END",
       "failed", "the run's result could not be stored", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(std::string("CREATE TRIGGER refuse ") + c.trigger);
    const size_t asked = chats().size();
    const int64_t conv = add_conversation();
    kelvarin::testing::LogCapture quiet;
    const RunOutcome outcome = process_request(engine(), conv, "hello");
    exec("DROP TRIGGER refuse");

    ASSERT_TRUE(outcome.storage_error);
    const std::string error = outcome.storage_error->to_string();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find("no room"), std::string::npos) << error;
    EXPECT_NE(outcome.reply, "answer");
    EXPECT_EQ(chats().size() > asked, c.model_asked);
    EXPECT_EQ(outcome.run_id.has_value(), c.status.has_value());
    if (!outcome.run_id) continue;
    auto run = get_execution_run(db(), *outcome.run_id);
    ASSERT_TRUE(run && *run);
    EXPECT_EQ((*run)->status, *c.status);
    EXPECT_FALSE((*run)->final_response);
  }
}

// A stop during a model call: when the program is quitting, the run ends "failed" as stopped by
// it; a user's cancel keeps the error the stop caused. Neither sends the user to start a model
// server that was fine.
TEST_F(ProcessRequestRunId, AStopDuringTheModelCallSaysWhoStopped) {
  server_.clear_rules();
  server_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}, {"times", 10}});
  const std::string stopped_by_program = "The program stopped during this run.";
  for (const bool quitting : {true, false}) {
    SCOPED_TRACE(quitting ? "the program quits" : "the user cancels");
    set_program_quitting(quitting);
    const size_t asked = chats().size();
    std::stop_source stop;
    std::thread stopper([&] {
      while (chats().size() == asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stop.request_stop();
    });
    kelvarin::testing::LogCapture quiet;
    const RunOutcome outcome = process_request(engine(), add_conversation(), "hello", stop.get_token());
    stopper.join();
    set_program_quitting(false);

    EXPECT_FALSE(outcome.storage_error);
    ASSERT_TRUE(outcome.run_id);
    auto run = get_execution_run(db(), *outcome.run_id);
    ASSERT_TRUE(run && *run);
    EXPECT_EQ((*run)->status, "failed");
    if (quitting) {
      EXPECT_EQ(outcome.reply, stopped_by_program);
      EXPECT_EQ((*run)->error_message, stopped_by_program);
    } else {
      EXPECT_NE(outcome.reply, stopped_by_program);
      EXPECT_NE((*run)->error_message.value_or(""), stopped_by_program);
      EXPECT_NE((*run)->error_message.value_or("").find("stopped"), std::string::npos) << *(*run)->error_message;
    }
    EXPECT_EQ(outcome.reply.find("Model backend unavailable"), std::string::npos) << outcome.reply;
    for (const auto& event : trace())
      EXPECT_EQ(event.message.value_or("").find("backend is unavailable"), std::string::npos) << event.event_type;
  }
}
