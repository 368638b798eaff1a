// The roads of a run that end in the orchestrator itself, with the run row and the numbered trace
// each leaves: direct chat (by the classifier and by the model's decision), the model-down guide
// for a dead or silent server, the screenshot follow-up, the supervisor fast path, and the hand-
// over of planned decisions.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include "engine/orchestrator/model_backend_guide.h"
#include "engine/system/process_request.h"
#include "engine/tests_support.h"
#include "engine/real_replies.h"
#include "engine/run_fixture.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

namespace {

// Sends whole requests through process_request against a scripted model server and a test
// database, then checks the reply against the run rows, the trace events and the chats the server
// received. The fixture empties the catalogue first, so a test adds just the supervisors, agents
// and tools its road needs. Where the router and the chat need different answers, the rule
// narrowed with `contains` is added before the general one. Trace strings read
// sequence:event_type:status and so pin order and outcome together.
const char* kDefaultChatPreamble =
    "You are a concise, helpful assistant. Answer directly and clearly without using tools unless explicitly "
    "required.";

// Relies on the system prompt being the first message of the chat body. Its counterpart below
// takes the last message, so history in between disturbs neither. Both need a chat that holds at
// least one message.
std::string system_text(const Json& chat) { return chat["messages"][0]["content"].get<std::string>(); }
std::string last_user_text(const Json& chat) { return chat["messages"].back()["content"].get<std::string>(); }

}  // namespace

class RunRoads : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
  }
};

TEST_F(RunRoads, GreetingIsAnsweredByDirectChatWithoutAskingTheRouter) {
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Hello to you!"}});
  const int64_t conv = add_conversation();
  const std::string reply = process_request(engine(), conv, "hello").reply;
  EXPECT_EQ(reply, "Hello to you!");

  const auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);  // no routing call: a greeting settles the route
  // The catalogue is empty, so the built-in chat agent answers with its own preamble.
  EXPECT_EQ(system_text(sent[0]), kDefaultChatPreamble);
  // An empty history is written out as "No recent context." rather than left blank.
  EXPECT_EQ(last_user_text(sent[0]), "Context:\nNo recent context.\n\nUser Question: hello");

  EXPECT_EQ(trace_summary(), (Strings{"1:run_started:running", "2:orchestration_decision:completed",
                                      "3:direct_chat_started:running", "4:direct_chat_completed:completed"}));
  const auto events = trace();
  // The message names the route as DirectChat while the details below use the JSON spelling
  // direct_chat. Both spellings are stored in the trace, so a rename has to keep them in step.
  EXPECT_EQ(events[1].message, "Orchestrator chose DirectChat with personality 'assistant'.");
  EXPECT_EQ(
      events[1].details,
      R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"Short informational request with no clear automation or tool need."})");
  EXPECT_EQ(events[2].step_text, "hello");
  EXPECT_EQ(events[2].model, "qwen2.5:7b-instruct");
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "completed");
  EXPECT_EQ(rows[0].final_response, "Hello to you!");
  EXPECT_EQ(rows[0].user_query, "hello");
}

TEST_F(RunRoads, UnsettledQuestionIsRoutedByTheModelsDecision) {
  add_agent("Router", "orchestrator", "ROUTER RULES", "router-model");
  add_agent("Chatter", "chat", "CHAT RULES");
  // Models are chosen from the server's list, so the router agent's own model has to be on it.
  server_.set_models({"qwen2.5:7b-instruct", "router-model"});
  // "Thanks!" holds no greeting phrase: the classifier says multi_step and the model is asked
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"contains", "routing control layer"},
                        {"content",
                         "<think>easy</think>```json\n{\"route\":\"direct_chat\",\"domain\":null,"
                         "\"personality_mode\":\"assistant\",\"reason\":\"thanks\"}\n```"}});
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "You're welcome."}});
  const int64_t conv = add_conversation();
  EXPECT_EQ(process_request(engine(), conv, "Thanks!").reply, "You're welcome.");

  const auto sent = chats();
  ASSERT_EQ(sent.size(), 2u);
  // The agent's instructions come first and the fixed routing text follows. That fixed text is
  // what the `contains` rule above matches, so changing its wording would send the router call to
  // the general rule.
  EXPECT_TRUE(
      text::starts_with(system_text(sent[0]), "ROUTER RULES\n\nYou are the routing control layer for Kelvarin."));
  EXPECT_EQ(last_user_text(sent[0]),
            "USER_REQUEST:\nThanks!\n\nRECENT_CONTEXT:\nNo recent context.\n\nReturn only JSON.");
  EXPECT_EQ(system_text(sent[1]), "CHAT RULES");
  EXPECT_EQ(trace_summary(), (Strings{"1:run_started:running", "2:orchestration_decision:completed",
                                      "3:direct_chat_started:running", "4:direct_chat_completed:completed"}));
  // The null domain and the reason "thanks" come from the model's reply, which shows that the
  // decision was read from behind closed reasoning and a code fence.
  EXPECT_EQ(trace()[1].details,
            R"({"route":"direct_chat","domain":null,"personality_mode":"assistant","reason":"thanks"})");
  EXPECT_EQ(runs()[0].status, "completed");
}

TEST_F(RunRoads, UnreadableRoutingReplyFallsBackToTheClassifier) {
  add_agent("Router", "orchestrator", "ROUTER RULES");
  // "direct" is no route name, so valid JSON alone does not make a decision and the classifier's
  // choice stands.
  server_.add_rule(
      Json{{"path", "/api/chat"}, {"contains", "routing control layer"}, {"content", R"({"route":"direct"})"}});
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "An answer."}});
  const int64_t conv = add_conversation();
  // 40 bytes or more and a greeting inside "this": the classifier says direct chat, the model is asked
  const std::string question = "Could you explain this idea a little more for me";
  EXPECT_EQ(process_request(engine(), conv, question).reply, "An answer.");
  // One chat is the refused routing reply and the other the answer: an unreadable decision is not
  // asked for again.
  EXPECT_EQ(chats().size(), 2u);
  EXPECT_EQ(trace()[1].message, "Orchestrator chose DirectChat with personality 'assistant'.");
}

TEST_F(RunRoads, PlannedDecisionsAreHandedToThePlannedRoadWhichClosesTheRun) {
  add_agent("Router", "orchestrator", "ROUTER RULES");
  // Just the routing call has a scripted answer. It puts the request in a domain that no
  // supervisor serves.
  server_.add_rule(
      Json{{"path", "/api/chat"},
           {"contains", "routing control layer"},
           {"content", R"({"route":"single_domain","domain":"web","personality_mode":"operator","reason":"r"})"}});
  const int64_t conv = add_conversation();
  const std::string reply = process_request(engine(), conv, "Look up today's exchange rate of the euro").reply;
  EXPECT_TRUE(text::starts_with(reply, "PLAN EXECUTION HALTED.\nError: ")) << reply;
  // no supervisor serves "web": the one step halts the plan
  EXPECT_EQ(trace_summary(),
            (Strings{"1:run_started:running", "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
                     "4:macro_task_started:running", "5:micro_plan_fallback:completed", "6:micro_step_started:running",
                     "7:micro_step_failed:error"}));
  // The domain the model chose is kept in a column of the decision event, besides the details.
  EXPECT_EQ(trace()[1].domain, "web");
  EXPECT_EQ(trace()[1].message, "Orchestrator chose SingleDomain with personality 'operator'.");
  const auto rows = runs();
  // The planned road closes the row itself: a halted plan leaves a failed run with an error
  // message and no final response, even though the user gets a reply text.
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_FALSE(rows[0].final_response);
  EXPECT_TRUE(rows[0].error_message);
}

TEST_F(RunRoads, DeadModelServerGivesTheGuideAndAFailedRun) {
  use_dead_server();
  // The router agent is present but not needed: "hello" is settled by the classifier, so the dead
  // server is first met in the chat step.
  add_agent("Router", "orchestrator", "ROUTER RULES");
  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture logged;
  const std::string reply = process_request(engine(), conv, "hello").reply;
  const std::string out = logged.text();
  EXPECT_EQ(reply, model_backend_guide_text());
  EXPECT_EQ(trace_summary(), (Strings{"1:run_started:running", "2:orchestration_decision:completed",
                                      "3:direct_chat_started:running", "4:direct_chat_failed:error"}));
  ASSERT_EQ(trace().size(), 4u);
  // The technical error is kept in the trace, while the user and the run row get the guide.
  // Without this detail the cause of the failed call would not be visible in the trace.
  EXPECT_TRUE(text::starts_with(trace()[3].details.value_or(""), "Chat error: error sending request for url ("));
  const auto rows = runs();
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error_message, model_backend_guide_text());
  EXPECT_FALSE(rows[0].final_response);
}

TEST_F(RunRoads, DeadModelServerMakesRoutingFallBackToTheClassifier) {
  use_dead_server();
  add_agent("Router", "orchestrator", "ROUTER RULES");
  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture logged;
  // long enough to be sent to the router; the classifier's direct chat then meets the dead server
  const std::string reply = process_request(engine(), conv, "Could you explain this idea a little more for me").reply;
  const std::string out = logged.text();
  // Only this warning tells that routing was tried and failed. The reply and the status would be
  // the same if the chat call alone had met the dead server.
  EXPECT_NE(out.find("⚠️  ORCHESTRATOR: Model routing unavailable, falling back to heuristic routing: "),
            std::string::npos);
  EXPECT_EQ(reply, model_backend_guide_text());
  EXPECT_EQ(runs()[0].status, "failed");
}

// A server that answers too slowly was reached: the run fails with the time-out, not the guide
// to start the server.
TEST_F(RunRoads, SlowModelServerFailsWithTheTimeOutNotTheGuide) {
  // The answer comes after 3000 ms against a limit of 300 ms, so the limit ends the call well
  // before the server replies.
  server_.add_rule(Json{{"path", "/api/chat"}, {"delay_ms", 3000}, {"content", "too late"}});
  engine();
  // The settings row must already exist: an UPDATE that matches no row changes nothing and raises
  // no error, which would leave the old limit in force.
  exec("UPDATE settings SET value = '300' WHERE key = 'model_timeout_ms'");
  const int64_t conv = add_conversation();
  const std::string reply = process_request(engine(), conv, "hello").reply;
  // The server was reached, so the reply carries the error of the call itself.
  EXPECT_TRUE(text::starts_with(reply, "Chat error: ")) << reply;
  EXPECT_NE(reply.find("timed out"), std::string::npos) << reply;
  EXPECT_EQ(trace_summary().back(), "4:direct_chat_failed:error");
  EXPECT_EQ(runs()[0].status, "failed");
}

// Each model call of a request chooses its model from the model list; the list is asked once per
// request, so a slow list costs its time-out once, not once per call.
TEST_F(RunRoads, TheModelListIsAskedOncePerRequest) {
  add_agent("Router", "orchestrator", "ROUTER RULES");
  server_.add_rule(
      Json{{"path", "/api/chat"},
           {"contains", "routing control layer"},
           {"content", R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"r"})"}});
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "An answer."}});
  engine();
  auto tags = [&] {
    size_t n = 0;
    // The comparison adds 1 for a request to the model list and 0 for any other.
    for (const auto& r : server_.requests()) n += r.path == "/api/tags";
    return n;
  };
  // The test compares differences from this count, so list requests made while the engine was set
  // up do not matter.
  const size_t before = tags();
  const int64_t conv = add_conversation();
  EXPECT_EQ(process_request(engine(), conv, "Could you explain this idea a little more for me").reply, "An answer.");
  EXPECT_EQ(chats().size(), 2u);  // the router and the chat agent
  // Two model calls were made but the list was fetched once, so the second call used the list of
  // the first. Fetching it per call would give 2 here.
  EXPECT_EQ(tags() - before, 1u);
  EXPECT_EQ(process_request(engine(), conv, "Could you explain that other idea a little more for me").reply,
            "An answer.");
  EXPECT_EQ(tags() - before, 2u);  // a new request asks again
}

// A time limit too large for any clock still lets the request run to its answer.
TEST_F(RunRoads, AHugeTimeLimitDoesNotOverflow) {
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Still answered."}});
  engine();
  // The first limit is the largest signed 64-bit number, so adding anything to it overflows. The
  // second fits as milliseconds, but times 1,000,000 it is about 1e20 nanoseconds, above the
  // 64-bit maximum of about 9.2e18. Between them they cover overflow in the sum and in the unit
  // conversion.
  for (const char* limit : {"9223372036854775807", "99999999999999"}) {
    exec("UPDATE settings SET value = ? WHERE key = 'model_timeout_ms'", {std::string(limit)});
    EXPECT_EQ(process_request(engine(), add_conversation(), "hello").reply, "Still answered.") << limit;
    // Each limit adds a run to the same database, so the newest row is the one to check.
    EXPECT_EQ(runs().back().status, "completed") << limit;
  }
}

TEST_F(RunRoads, TheGuideNamesTheAddressInUse) {
  use_dead_server();
  // The guide text is built when it is asked for, so it follows the switch to the dead server made
  // just before.
  EXPECT_NE(model_backend_guide_text().find("could not reach Ollama on `http://127.0.0.1:9`"), std::string::npos)
      << model_backend_guide_text();
}

TEST_F(RunRoads, ReplyThatMentionsTheServerIsNotReplacedByTheGuide) {
  // The words of a successful reply must not be taken for a connection failure. A search for
  // "ollama serve" in the text would wrongly swap this answer for the guide and fail the run.
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "Install Ollama, then run ollama serve."}});
  const int64_t conv = add_conversation();
  EXPECT_EQ(process_request(engine(), conv, "hello").reply, "Install Ollama, then run ollama serve.");
  EXPECT_EQ(runs()[0].status, "completed");
}

// A model server that answers with an error, or with no reply, fails the run with the error.
TEST_F(RunRoads, OtherModelErrorsFailTheRunWithTheChatError) {
  struct Case {
    Json rule;
    const char* reply;
  };
  // The cases cover three layers: an HTTP error whose message is taken from the "error" field of
  // the body, a body that is not JSON, and a proper reply in which nothing but blanks is left once
  // the closed reasoning is removed.
  const Case cases[] = {
      {Json{{"path", "/api/chat"}, {"status", 500}, {"body", R"({"error":"model exploded"})"}},
       "Chat error: model server error (status 500): model exploded"},
      {Json{{"path", "/api/chat"}, {"body", "<html>proxy page</html>"}}, "Chat error: model server reply is not JSON"},
      {Json{{"path", "/api/chat"}, {"content", "<think>what to say</think>\n  "}},
       "Chat error: the model gave no answer."},
  };
  for (const auto& c : cases) {
    // Rules from the last case match the same path, so they have to go before the new one is
    // added.
    server_.clear_rules();
    server_.add_rule(c.rule);
    // Events refer to runs through run_id, so they are deleted first. Both tables must be empty
    // for the checks below, which expect exactly one run and read it at index 0.
    exec("DELETE FROM execution_events");
    exec("DELETE FROM execution_runs");
    const int64_t conv = add_conversation();
    const std::string reply = process_request(engine(), conv, "hello").reply;
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(trace_summary().back(), "4:direct_chat_failed:error") << c.reply;
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].status, "failed") << c.reply;
    // The row stores the same text the user sees, prefix included.
    EXPECT_EQ(runs()[0].error_message, c.reply);
    EXPECT_FALSE(runs()[0].final_response);
  }
}

// Direct chat shows the answer only: never the model's reasoning, and never a tool call or a whole
// API response in place of a reply (the run fails with what the model did instead).
TEST_F(RunRoads, DirectChatShowsOnlyAnAnswer) {
  // Unlike other model errors, these two texts reach the user without the "Chat error: " prefix.
  const std::string tool_call = "The model answered with a tool call instead of a reply.";
  const std::string envelope = "The model answered with a whole API response instead of a reply.";
  // Text before a reasoning tag that is never closed can still be the answer, while text after it
  // is searched for a tool call. Everything before a stray closing tag counts as reasoning, so a
  // call there is dropped and "Hello!" stands. JSON without the shape of a call passes through
  // unchanged, fenced or not.
  const struct {
    const char* name;
    std::string content;
    std::string reply;
    // When false, `reply` is also the error message expected in the run row; when true, that
    // column must be null.
    bool completed;
  } cases[] = {
      {"closed reasoning", "<think>The user greets me.</think>\n\nHello!", "Hello!", true},
      {"stray closing tag", "The user greets me, so greet back.</think>Hello!", "Hello!", true},
      {"reasoning never closed after the answer", "Hello!<think>was that right", "Hello!", true},
      {"closed <thinking>", "<thinking>The user greets me.</thinking>\n\nHello!", "Hello!", true},
      {"<thinking> never closed after the answer", "Hello!\n<thinking>was that right", "Hello!", true},
      {"JSON asked for", R"({"station":"Brest","high_tide":"14:05"})", R"({"station":"Brest","high_tide":"14:05"})",
       true},
      {"tool call in the content", kCallInContent, tool_call, false},
      {"tool call in markup", kCallInMarkup, tool_call, false},
      {"call after reasoning never closed",
       "<think>\nThe user wants a mark.\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}", tool_call, false},
      {"fenced call after reasoning never closed",
       "<think>\nThe user wants a mark.\n```json\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}\n```", tool_call,
       false},
      {"call after <thinking> never closed",
       "<thinking>\nThe user wants a mark.\n{\"tool\":\"audit_mark\",\"input\":{\"note\":\"x\"}}", tool_call, false},
      {"call before a stray closing tag", "{\"tool\":\"audit_mark\",\"input\":{}}\n</think>\nHello!", "Hello!", true},
      // Direct chat has no tools: a call wrapped in prose or in any fence is no answer either.
      {"prose and a ```json fence",
       "I will look that up.\n```json\n{\"name\": \"search\", \"arguments\": {\"query\": \"tide Brest\"}}\n```",
       tool_call, false},
      {"prose and a bare ``` fence", std::string("Let me check.\n```\n") + kCallInContent + "\n```\nOne moment.",
       tool_call, false},
      {"prose and a two-backtick fence",
       "Searching now:\n``json\n{\"name\": \"search\", \"arguments\": {\"query\": \"tide\"}}\n``", tool_call, false},
      {"thinking in prose, then the call",
       "Okay, the user wants the tide. I should search for "
       "it.\n\n{\"tool\":\"web_search\",\"input\":{\"query\":\"tide\"}}",
       tool_call, false},
      {"closed reasoning, then a fenced call",
       "<think>A search is needed.</think>\nSure!\n```json\n{\"tool\":\"web_search\",\"input\":{}}\n```", tool_call,
       false},
      {"prose that shows JSON which is no call", "The record reads ```{\"station\":\"Brest\"}```.",
       "The record reads ```{\"station\":\"Brest\"}```.", true},
      {"API envelope", kApiEnvelope, envelope, false},
      {"chatcmpl envelope", kChatCompletionEnvelope, envelope, false},
  };
  for (const auto& c : cases) {
    // Puts the case name on every failure below, as the checks do not print it themselves.
    SCOPED_TRACE(c.name);
    server_.clear_rules();
    server_.add_rule(Json{{"path", "/api/chat"}, {"content", c.content}});
    const int64_t conv = add_conversation();
    EXPECT_EQ(process_request(engine(), conv, "hello").reply, c.reply);
    // Runs pile up over the loop, so only the last row belongs to this case.
    const RunRow run = runs().back();
    EXPECT_EQ(run.status, c.completed ? "completed" : "failed");
    // The explicit optional gives both arms of the conditional one common type; a bare null option
    // and a string have none.
    EXPECT_EQ(run.error_message, c.completed ? std::nullopt : std::optional<std::string>(c.reply));
    EXPECT_EQ(trace_summary().back(), c.completed ? "4:direct_chat_completed:completed" : "4:direct_chat_failed:error");
  }
}

TEST_F(RunRoads, ScreenshotFollowUpIsAnsweredFromTheLatestAssistantImage) {
  const int64_t conv = add_conversation();
  add_message(conv, "user", "take a screenshot");
  const int64_t older = add_message(conv, "assistant", "Done");
  // This older image must lose to the one on the newer assistant message.
  add_attachment(older, "old.png", "kelvarin_files/old.png", "image/png");
  const int64_t newer = add_message(conv, "assistant", "Here");
  // The blanks around the stored path are trimmed before use: the replies and the trace details
  // show the bare path.
  add_attachment(newer, "shot.png", "  kelvarin_files/shot.png ", "image/png");
  // The text file is added last but is passed over, because the follow-up wants an image.
  add_attachment(newer, "notes.txt", "kelvarin_files/notes.txt", "text/plain");

  EXPECT_EQ(process_request(engine(), conv, "Where did you save it?").reply,
            "The latest desktop screenshot is saved here:\n\nkelvarin_files/shot.png\n\nFilename: shot.png");
  // Asking to see the picture gives an image marker, whereas asking where it is gives the path and
  // file name as text.
  EXPECT_EQ(process_request(engine(), conv, "show it here").reply,
            "Here is the latest desktop screenshot.\n\n[[ATTACH_IMAGE:kelvarin_files/shot.png]]");
  EXPECT_TRUE(chats().empty());
  const auto events = trace();
  // Two requests with two events each. The count also fixes the indexes used further down.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].event_type, "computer_follow_up_resolved");
  EXPECT_EQ(events[1].sequence, 2);
  EXPECT_EQ(events[1].domain, "computer");
  EXPECT_EQ(events[1].details, R"({"intent":"locate","path":"kelvarin_files/shot.png","filename":"shot.png"})");
  for (const auto& r : runs()) EXPECT_EQ(r.status, "completed");

  // a longer question that merely contains a phrase is routed normally
  process_request(engine(), conv, "where is italy");
  // The third request adds its events after the first four, so its second event is at index 5 and
  // must be an ordinary routing decision.
  ASSERT_GE(trace().size(), 6u);
  EXPECT_EQ(trace()[5].event_type, "orchestration_decision");
}

TEST_F(RunRoads, SupervisorFastPathEndsItsRunToo) {
  // Keywords are given as a comma-separated list and matched without regard to case: "weather"
  // catches "Weather" in the question.
  add_supervisor("web", "weather, forecast", 1);
  const int64_t conv = add_conversation();
  const std::string reply = process_request(engine(), conv, "What is the Weather in Paris?").reply;
  // No chat reply is scripted, so the wording is left open and just a dispatcher error is ruled
  // out.
  EXPECT_FALSE(text::starts_with(reply, "Error in fast-path dispatcher: ")) << reply;
  const auto events = trace();  // no run_started on this road: the supervisor's own events only
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].event_type, "supervisor_started");
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "completed");  // never left "running"
}

TEST_F(RunRoads, ChartOnTheFastPathIsTheReplyItself) {
  const int64_t chat = add_supervisor("chat", "explain", 1);
  // The tool has no intent keywords and so allows any text; the supervisor's keyword "explain" is
  // what brings the request here.
  link(chat, add_agent("Chat Assistant", "chat", "CHAT RULES"), add_tool("charting", std::nullopt));
  // The model answers with a tool call. In direct chat that would fail the run, but on this road
  // the tool is linked to the agent and is carried out.
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"content", R"({"tool":"charting","input":{"chart_type":"bar","title":"Sales",)"
                                    R"("labels":["2024","2025","2026"],"data":[10,20,30]}})"}});
  kelvarin::testing::LogCapture quiet;
  const std::string reply = process_request(engine(), add_conversation(), "explain our sales as a bar chart").reply;
  // The chart must open the reply with no prose or heading before the marker. A failure prints
  // only the first 300 bytes, since the drawing can be long.
  EXPECT_TRUE(text::starts_with(reply, "---CHART_SVG---\n<svg")) << reply.substr(0, 300);
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "completed");
  EXPECT_EQ(rows[0].final_response.value_or(""), reply);
}

TEST_F(RunRoads, FailedFastPathResultFailsItsRun) {
  const int64_t web = add_supervisor("web", "weather", 1);
  // The distinctive instructions end up in the supervisor's prompt, which lets the rule below
  // answer that call and no other.
  exec("UPDATE supervisors SET instructions = 'WEB SUPERVISOR RULES' WHERE id = ?", {web});
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"contains", "WEB SUPERVISOR RULES"},
                        {"content", R"({"status":"failed","summary":"No forecast.","error":"service down"})"}});
  kelvarin::testing::LogCapture quiet;
  const std::string reply = process_request(engine(), add_conversation(), "weather in Paris").reply;
  // The user sees both the summary and the error, while the row keeps the bare error without the
  // "Error: " label.
  EXPECT_NE(reply.find("No forecast."), std::string::npos) << reply;
  EXPECT_NE(reply.find("Error: service down"), std::string::npos) << reply;
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 1u);
  // A status of "failed" in the model's result is carried over to the run, though the call itself
  // went through.
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error_message, "service down");
  EXPECT_FALSE(rows[0].final_response);
}

TEST_F(RunRoads, ArtifactsFlagComesFromThisRequestOnly) {
  const int64_t conv = add_conversation();
  const int64_t old = add_message(conv, "user", "look at this");
  add_attachment(old, "a.pdf", "kelvarin_files/a.pdf", "application/pdf");
  add_message(conv, "assistant", "ok");
  // an attachment of an older message does not send a new request down the artifact fast path
  add_message(conv, "user", "hello");
  process_request(engine(), conv, "hello");
  // The artifact fast path writes no run_started event, so finding one first proves that the old
  // attachment was ignored.
  EXPECT_EQ(trace_summary().front(), "1:run_started:running");

  // the request's own message with an attachment does
  const int64_t own = add_message(conv, "user", "summarize");
  // The attachment has to be stored before the request is processed, because it is looked up
  // through the request's own saved message.
  add_attachment(own, "b.pdf", "kelvarin_files/b.pdf", "application/pdf");
  kelvarin::testing::LogCapture logged;
  const std::string reply = process_request(engine(), conv, "summarize").reply;
  const std::string out = logged.text();
  // "summarize" matches no keyword, so the attachment alone sends the request to the default
  // domain.
  EXPECT_NE(out.find("🎯 ARTIFACT-FALLBACK: No keyword match, but artifacts present. Routing to default domain 'chat'"),
            std::string::npos);
  // The catalogue holds no supervisor for "chat", so the fallback ends in a dispatcher error.
  EXPECT_TRUE(text::starts_with(reply, "Error in fast-path dispatcher: ")) << reply;
  // the dispatcher's error fails the run, with the error itself as the row's error message
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].status, "failed");
  EXPECT_FALSE(rows[1].final_response);
  // The prefix is meant for the reader of the reply; cutting it off gives what the row must hold.
  EXPECT_EQ(rows[1].error_message, reply.substr(std::string("Error in fast-path dispatcher: ").size()));
}

TEST_F(RunRoads, WorkItemReferencesAreTracedAfterRunStarted) {
  const int64_t conv = add_conversation();
  const std::string request =
      "hello\nWORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":7,\"title\":\"T\",\"brief\":null,\"status\":\"queued\","
      "\"surface_kind\":\"summary\",\"assigned_domain\":null,\"prompt\":\"P\"}]]";
  process_request(engine(), conv, request);
  const auto events = trace();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].event_type, "run_started");
  // Loading the work items takes sequence 2, so the events that follow are numbered one higher
  // than in a run without references.
  EXPECT_EQ(events[1].event_type, "work_item_context_loaded");
  EXPECT_EQ(events[1].sequence, 2);
  // Null fields are kept in the trace details, but the context block shown to the chat leaves them
  // out: neither brief nor assigned_domain appears there.
  EXPECT_EQ(
      events[1].details,
      R"([{"id":7,"title":"T","brief":null,"status":"queued","surface_kind":"summary","assigned_domain":null,"prompt":"P"}])");
  EXPECT_EQ(runs()[0].user_query, request);  // stored as received, markers included
  // the chat sees the work item block as context and the plain query as the question
  EXPECT_EQ(last_user_text(chats().back()),
            "Context:\nACTIVE WORK ITEMS:\n- WorkItem #7 | title=T | status=queued | surface=summary | prompt=P\n\n"
            "User Question: hello");
}

TEST_F(RunRoads, ConfirmationIsRoutedByTheToolsOfTheMessageItConfirms) {
  const int64_t agent = add_agent("Worker", "worker", "W");
  // With priority 10 against 5, this supervisor would win if "yes" were routed by rank alone. It
  // would also win if the oldest user message were taken as the confirmed one, because that
  // message names the spreadsheet.
  const int64_t office = add_supervisor("office", std::nullopt, 10);
  const int64_t app = add_supervisor("app", std::nullopt, 5);
  link(office, agent, add_tool("sheets", "spreadsheet"));
  const int64_t agent2 = add_agent("Painter", "painter", "P");
  link(app, agent2, add_tool("charting", "chart,graph,pie"));

  const int64_t conv = add_conversation();
  add_message(conv, "user", "open the spreadsheet");
  add_message(conv, "assistant", "opened");
  add_message(conv, "user", "make a pie chart of it");
  add_message(conv, "assistant", "Shall I?");
  // The bare "yes" is already the newest stored user message, so the search has to step over it to
  // reach the pie chart request.
  add_message(conv, "user", "yes");
  process_request(engine(), conv, "yes");
  const auto events = trace();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].event_type, "orchestration_decision");
  // "make a pie chart of it" contains "pie" and "chart", which only the charting tool lists, so
  // its supervisor's domain is chosen.
  EXPECT_EQ(events[1].domain, "app");
  EXPECT_EQ(
      events[1].details,
      R"({"route":"single_domain","domain":"app","personality_mode":"operator","reason":"Domain 'app' authorized by tool guardrails for this intent."})");
  for (const auto& c : chats())
    EXPECT_EQ(to_compact(c).find("routing control layer"), std::string::npos);  // no router call
}

// "ok" continues the request it confirms in that request's domain, not in the supervisor that
// ranks highest.
TEST_F(RunRoads, ConfirmationContinuesInTheDomainOfTheConfirmedRequest) {
  // Both supervisors share a tool without keywords, so the tools cannot tell which domain was
  // confirmed. Priority would then favour "office", 50 to 1.
  const int64_t open_tool = add_tool("notes", std::nullopt);
  link(add_supervisor("music", std::nullopt, 1), add_agent("DJ", "music", "M"), open_tool);
  link(add_supervisor("office", std::nullopt, 50), add_agent("Clerk", "office", "O"), open_tool);
  const int64_t conv = add_conversation();
  add_message(conv, "user", "play the next song");
  add_message(conv, "assistant", "Shall I open the player first?");
  const int64_t previous = next_id(db());
  // The stored run repeats the user's earlier message word for word and belongs to the same
  // conversation.
  exec(
      "INSERT INTO execution_runs (id, conversation_id, user_query, status, started_at) VALUES (?, ?, 'play the next "
      "song', 'completed', '2020-01-01 00:00:00')",
      {previous, conv});
  // Neither supervisor has keywords and the song request names no domain, so this event is what
  // ties that request to "music". Without it the confirmation would have nothing to continue.
  exec(
      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain) VALUES (?, ?, 1, "
      "'supervisor_started', 'running', 'music')",
      {next_id(db()), previous});
  add_message(conv, "user", "ok");
  process_request(engine(), conv, "ok");
  const auto events = trace();
  // The trace also holds the event inserted for the earlier run, so the decision is searched for
  // by type instead of by a fixed index.
  const auto decision = std::find_if(events.begin(), events.end(),
                                     [](const TraceRow& e) { return e.event_type == "orchestration_decision"; });
  // The iterator may be dereferenced only after this check; ASSERT leaves the test where EXPECT
  // would go on.
  ASSERT_NE(decision, events.end());
  EXPECT_EQ(decision->domain, "music");
}

// Nothing of a run without its row could be stored: it does not ask the model, and says why.
TEST_F(RunRoads, RunWithoutARunRowDoesNotRun) {
  engine();
  // The events table goes first because its rows refer to the runs table.
  exec("DROP TABLE execution_events");
  exec("DROP TABLE execution_runs");
  // The server is ready to answer, so an empty list of chat requests below means that the model
  // was not asked, not that it could not be reached.
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "still here"}});
  const RunOutcome outcome = process_request(engine(), add_conversation(), "hello");
  EXPECT_NE(outcome.reply.find("the run could not be stored"), std::string::npos) << outcome.reply;
  // The failure is reported in its own field as well as in the reply, and there is no run id
  // because no row was written.
  ASSERT_TRUE(outcome.storage_error);
  EXPECT_FALSE(outcome.run_id);
  EXPECT_TRUE(server_.chat_requests().empty());
}

TEST_F(RunRoads, SilentRouterFallsBackWithinTheModelTimeLimit) {
  add_agent("Router", "orchestrator", "ROUTER RULES");
  // The delay is ten times the limit set below, so the router call ends by time-out before the
  // "{}" arrives.
  server_.add_rule(
      Json{{"path", "/api/chat"}, {"contains", "routing control layer"}, {"delay_ms", 3000}, {"content", "{}"}});
  exec("UPDATE settings SET value = '300' WHERE key = 'model_timeout_ms'");
  kelvarin::testing::LogCapture logged;
  process_request(engine(), add_conversation(), "Thanks!");
  const std::string out = logged.text();
  EXPECT_NE(out.find("⚠️  ORCHESTRATOR: Model routing unavailable, falling back to heuristic routing: "),
            std::string::npos);
  ASSERT_GE(trace().size(), 2u);  // the planned road goes on after the decision
  // "Thanks!" has no greeting phrase, so the classifier's own decision is MultiStep. Seeing it
  // here shows that the fallback was used.
  EXPECT_EQ(trace()[1].message, "Orchestrator chose MultiStep with personality 'orchestrator'.");
}

// A request stages no tool it does not run: a broken runtime folder does not touch it.
TEST_F(RunRoads, BrokenRuntimeFolderLeavesARequestWithoutToolsAlone) {
  // SetUp has already prepared the engine, so the folder exists by now. It must be removed before
  // a file can take its name.
  std::filesystem::remove_all(dir_ / "xdg" / "kelvarin_runtime");  // staged by init_db
  // The unnamed stream closes at the end of the statement, so the file is in place before the
  // request starts. With a file under that name, no folder can be created there and nothing can be
  // staged in it.
  std::ofstream(dir_ / "xdg" / "kelvarin_runtime") << "a file in place of the folder";
  server_.add_rule(Json{{"path", "/api/chat"}, {"content", "fine"}});
  kelvarin::testing::LogCapture logged;
  const std::string reply = process_request(engine(), add_conversation(), "hello").reply;
  const std::string out = logged.text();
  EXPECT_EQ(reply, "fine");
  // The reply alone would not reveal a staging attempt whose failure was merely logged, so the log
  // must not mention the folder either.
  EXPECT_EQ(out.find("runtime"), std::string::npos) << out;
}
