// The planned road end to end, through the request entry, the real supervisor dispatcher and the
// fake model server: plans over one and two domains, planner time-outs and failures, a failing
// middle step, wait and browser-like steps, grounding verdicts, the synthesis and its shortcuts;
// each checked by its numbered trace, its artifact rows and the run row's final state.
#include <gtest/gtest.h>

#include <fstream>

#include "db/sqlite.h"
#include "engine/orchestrator/model_backend_guide.h"
#include "engine/orchestrator/planned_road.h"
#include "engine/real_replies.h"
#include "engine/run_fixture.h"
#include "engine/system/process_request.h"
#include "engine/tests_support.h"
#include "platform/process_runner.h"
#include "shell/cli_shell.h"
#include "support/http_client.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

namespace {

// Relies on the system prompt being the first message of a chat request.
std::string system_text(const Json& chat) { return chat["messages"][0]["content"].get<std::string>(); }
// Takes the last message, so it still finds the user text if other messages stand between it and
// the system prompt.
std::string user_text(const Json& chat) { return chat["messages"].back()["content"].get<std::string>(); }

// One row of the artifacts table. The optional fields keep SQL NULL apart from an empty text.
// artifact_rows() fills the struct by position, so the order of the fields here must stay in step
// with the initialiser there.
struct ArtifactRow {
  std::string kind, label;
  std::optional<std::string> content, file_path, content_type, metadata, domain, step_text;
  std::optional<int64_t> run_id;
};

}  // namespace

// Sets up one planned run at a time. The fake server tells the callers apart by a marker text
// found in the request, so each role gets its own: the router by its preamble, the master planner
// by its domain list, planners and supervisors by instructions built in rules_of(). A marker that
// also turned up in another role's prompt would hand out the wrong reply.
class PlannedRoad : public EngineTest {
 protected:
  // After this the catalogue holds nothing but what a test adds, which is what lets a test speak
  // of a domain that has no planner or no supervisor.
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
  }
  //! The routing model's decision for every request.
  void route(const std::string& decision_json) {
    // The agent row gives the router its instructions, but the rule below matches the "routing
    // control layer" wording instead, so "ROUTER RULES" plays no part in the matching.
    add_agent("Router", "orchestrator", "ROUTER RULES");
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "routing control layer"}, {"content", decision_json}});
  }
  // The domain is pasted into the JSON unescaped and must therefore be a plain word.
  void route_single(const std::string& domain) {
    route(R"({"route":"single_domain","domain":")" + domain + R"(","personality_mode":"operator","reason":"r"})");
  }
  // The domain is null because the master planner, not the router, names the domains of a
  // multi-step run.
  void route_plan() { route(R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator","reason":"r"})"); }
  //! The master planner's reply (its preamble lists the domains, the router's does not).
  void master_plan_reply(const std::string& reply, int delay_ms = 0) {
    // The delay is written into the rule even when it is 0; a delay above the model time-out makes
    // the planner look silent.
    server_.add_rule(
        Json{{"path", "/api/chat"}, {"contains", "AVAILABLE DOMAINS"}, {"content", reply}, {"delay_ms", delay_ms}});
  }
  //! A supervisor whose model is recognised by its instructions.
  int64_t supervisor(const std::string& domain) {
    const int64_t id = add_supervisor(domain, std::nullopt);
    // Replaces the instructions the helper stored with the marker that answer() looks for. Without
    // this the supervisor's requests would match none of its answers.
    exec("UPDATE supervisors SET instructions = ? WHERE id = ?", {rules_of(domain, "SUPERVISOR"), id});
    return id;
  }
  // Adds the planner row and its reply together. The reply rule has no "times", so it serves as
  // many planning calls as the plan has tasks for that domain.
  void planner(const std::string& domain, const std::string& reply, int delay_ms = 0) {
    // The domain is stored with the suffix, as "web_planner". Other tests below insert plain
    // "web", and planners are found under both spellings.
    exec("INSERT INTO planners (id, name, domain, instructions) VALUES (?, ?, ?, ?)",
         {next_id(db()), domain + " planner", domain + "_planner", rules_of(domain, "PLANNER")});
    server_.add_rule(Json{
        {"path", "/api/chat"}, {"contains", rules_of(domain, "PLANNER")}, {"content", reply}, {"delay_ms", delay_ms}});
  }
  //! The supervisor's next final answer (answers are used once each, in order).
  void answer(const std::string& domain, const std::string& reply) {
    // With "times" at 1 a spent rule lets the next one match, so the order of the answer() calls
    // is the order of the steps. A test needs one answer for each supervisor call it expects.
    server_.add_rule(
        Json{{"path", "/api/chat"}, {"contains", rules_of(domain, "SUPERVISOR")}, {"content", reply}, {"times", 1}});
  }
  // For "web" and "PLANNER" this gives "WEB PLANNER RULES". Several tests write that text out by
  // hand, so a change of the format has to be made there too.
  static std::string rules_of(const std::string& domain, const std::string& role) {
    return text::to_upper(domain) + " " + role + " RULES";
  }
  // Searches the compact JSON of the whole request, not one message. A needle holding a quote or a
  // line feed would miss, since those are escaped in the serialised text.
  std::vector<Json> calls_with(const std::string& needle) {
    std::vector<Json> out;
    for (const auto& c : chats())
      if (to_compact(c).find(needle) != std::string::npos) out.push_back(c);
    return out;
  }
  // Ordered by id, so the index of a row follows the order in which the run stored it.
  std::vector<ArtifactRow> artifact_rows() {
    return select_rows<ArtifactRow>(
        "SELECT kind, label, content, file_path, content_type, metadata_json, domain, step_text, execution_run_id "
        "FROM artifacts ORDER BY id",
        [](const db::Row& r) {
          // Kind and label are read by position, the rest by column name, so a renamed column must
          // change in the query and here alike.
          return ArtifactRow{r.text(0),
                             r.text(1),
                             r.opt_text("content"),
                             r.opt_text("file_path"),
                             r.opt_text("content_type"),
                             r.opt_text("metadata_json"),
                             r.opt_text("domain"),
                             r.opt_text("step_text"),
                             r.opt_i64("execution_run_id")};
        });
  }
  //! The message of the trace event with that number.
  std::string message_of(int64_t sequence) {
    // Looks up by the event's own number, which starts at 1. The tests also index trace()
    // directly, where event 10 is events[9].
    for (const auto& e : trace())
      if (e.sequence == sequence) return e.message.value_or("");
    // Marks the test as failed but does not stop it, so the caller goes on with an empty text and
    // its own comparison fails as well.
    ADD_FAILURE() << "no event " << sequence;
    return {};
  }
  //! A new folder and database for the next case of a table; the fake server forgets its rules
  //! and the requests it saw.
  void fresh_case() {
    // The old engine is let go before the folder changes, so that the engine() call below builds a
    // new one on the new folder's database.
    engine_.reset();
    enter_new_folder();
    // The server outlives the case. Without the reset, rules of an earlier row could match first,
    // and calls_with() would count that row's requests.
    HttpRequest reset;
    reset.method = "POST";
    reset.url = server_.url() + "/_fake/reset";
    // A failed assertion here leaves this helper only, which is also why the helper must return
    // void.
    ASSERT_TRUE(http_send(reset));
    engine();
    clear_catalogue();
  }
  // Stored as text, like the other settings. The tests use 300 ms against replies held back for
  // 3000 ms, which leaves a wide margin on a slow machine.
  void set_model_timeout(int ms) {
    engine();
    // Changes an existing row; with no row under that key the update would touch nothing and the
    // default limit would stay.
    exec("UPDATE settings SET value = ? WHERE key = 'model_timeout_ms'", {std::to_string(ms)});
  }
};

// The full road with its variants side by side: "web" has a planner and two steps, "office" has
// none and uses its task as the one step. The trace, the prompts, the artifact rows and the run
// row are then checked against the same run.
TEST_F(PlannedRoad, MultiStepPlanOverTwoDomainsIsCarriedOutAndSynthesised) {
  route_plan();
  add_agent("Synth", "synthesizer", "SYNTH RULES");
  // a fenced plan whose first task holds escaped quotes: read as written, they survive
  master_plan_reply(
      "Here is the plan:\n```json\n[{\"domain\":\"web\",\"task\":\"Find the \\\"best\\\" euro rate\"},\n"
      " {\"domain\":\"office\",\"task\":\"Write a short memo\"}]\n```");
  supervisor("web");
  supervisor("office");
  // There is no such call for "office", which is what brings about the micro_plan_fallback event.
  planner("web", R"(["Search the rate tables", "Compare the two best offers"])");
  // Three artifact values, of which one counts: the second is blank and the third equals the first
  // once its trailing blank is trimmed. That is why the trace says "count":1. The evidence here is
  // what goes with the verified state of event 10.
  answer("web", R"({"status":"completed","summary":"Found the rates.","evidence":["https://bank.example/rates"],)"
                R"("artifacts":["https://bank.example/rates","  ","https://bank.example/rates "]})");
  // Without evidence the step still completes, but as unverified in event 14.
  answer("web", R"({"status":"completed","summary":"Best offer is 1.08.","evidence":[],"artifacts":[]})");
  answer("office", R"({"status":"completed","summary":"Memo written.","evidence":[],"artifacts":["memo.txt"]})");
  // The memo the office step names is there: only a path that exists as a file is kept as one.
  std::ofstream("memo.txt") << "memo";
  // The synthesis prompt is recognised by its heading, so this rule works whether or not a
  // synthesizer agent exists.
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", "FINAL SYNTHESIS"}});

  const int64_t conv = add_conversation();
  const std::string query = "Compare the euro offers of the banks and write me a memo about them";
  // Captures from debug level up, unlike the other tests, which take the default level.
  kelvarin::testing::LogCapture logged(log::Level::kDebug);
  const std::string reply = process_request(engine(), conv, query).reply;
  const std::string out = logged.text();
  EXPECT_EQ(reply, "FINAL SYNTHESIS");

  // Each entry reads number, event type, status. The numbers are part of the check, so an event
  // added anywhere shifts the rest of the list.
  EXPECT_EQ(trace_summary(), (Strings{"1:run_started:running",
                                      "2:orchestration_decision:completed",
                                      "3:macro_plan_generated:completed",
                                      "4:macro_task_started:running",
                                      "5:micro_plan_generated:completed",
                                      "6:micro_step_started:running",
                                      "7:supervisor_started:running",
                                      "8:supervisor_iteration:running",
                                      "9:artifacts_recorded:completed",
                                      "10:micro_step_completed:verified",
                                      "11:micro_step_started:running",
                                      "12:supervisor_started:running",
                                      "13:supervisor_iteration:running",
                                      "14:micro_step_completed:unverified",
                                      "15:macro_task_started:running",
                                      "16:micro_plan_fallback:completed",
                                      "17:micro_step_started:running",
                                      "18:supervisor_started:running",
                                      "19:supervisor_iteration:running",
                                      "20:artifacts_recorded:completed",
                                      "21:micro_step_completed:unverified",
                                      "22:synthesis_started:running",
                                      "23:run_completed:completed"}));
  // Indexes are one below the numbers above: events[8] is "9:artifacts_recorded:completed".
  const auto events = trace();
  EXPECT_EQ(events[2].domain, "orchestrator");
  EXPECT_EQ(events[2].message, "Master planner generated a macro plan.");
  EXPECT_EQ(events[3].domain, "web");
  // The escaped quotes of the fenced plan arrive as plain quotes in the step text.
  EXPECT_EQ(events[3].step_text, "Find the \"best\" euro rate");
  EXPECT_EQ(events[4].message, "Domain planner generated micro-steps.");
  // The planner's reply is kept as it came, with the blank after the comma; a list written out
  // again in compact form would lose it.
  EXPECT_EQ(events[4].details, R"(["Search the rate tables", "Compare the two best offers"])");
  EXPECT_EQ(events[5].step_text, "Search the rate tables");
  EXPECT_EQ(events[8].message, "Recorded 1 artifacts for this step.");
  EXPECT_EQ(
      events[8].details,
      R"({"count":1,"artifacts":[{"kind":"link","label":"Linked Artifact","value":"https://bank.example/rates"}]})");
  EXPECT_NE(events[9].message->find("Found the rates."), std::string::npos);
  EXPECT_TRUE(text::starts_with(*events[9].details, R"({"status":"completed","summary":"Found the rates.",)"));
  EXPECT_EQ(events[14].step_text, "Write a short memo");
  EXPECT_EQ(events[15].message, "No planner found; using task directly.");
  EXPECT_EQ(events[21].model, "qwen2.5:7b-instruct");
  EXPECT_NE(out.find("⚠️ No specific planner found for domain 'office', using task directly.\n"),
            std::string::npos);
  EXPECT_NE(out.find("🚀 MACRO TASK 2/2: [OFFICE] Write a short memo\n"), std::string::npos);

  // each supervisor gets its step, the goal and the steps finished before it
  const auto web_calls = calls_with("WEB SUPERVISOR RULES");
  // Two steps, two requests. The size is asserted first because the next line reads the second
  // one.
  ASSERT_EQ(web_calls.size(), 2u);
  // The second step is told the number, text and result of the first, so it can build on it.
  EXPECT_NE(user_text(web_calls[1]).find("Step 1: 'Search the rate tables' -> Result: "), std::string::npos);
  EXPECT_EQ(calls_with("OFFICE SUPERVISOR RULES").size(), 1u);

  // the synthesis sees every step result in order, in the detailed style
  const auto synth = calls_with("RESEARCH FINDINGS");
  ASSERT_EQ(synth.size(), 1u);
  EXPECT_EQ(system_text(synth[0]), "SYNTH RULES");
  // The report puts two line feeds before each step's text, the first included. Together with the
  // one after the heading this gives the three line feeds ahead of message 10.
  EXPECT_EQ(user_text(synth[0]), "USER_QUERY: " + query + "\n\nRESEARCH FINDINGS:\n\n\n" + message_of(10) + "\n\n" +
                                     message_of(14) + "\n\n" + message_of(21) +
                                     "\n\nInstructions: Provide a clear, detailed response to the user. Include all "
                                     "relevant evidence and research findings clearly.");

  const auto rows = artifact_rows();
  // One row for the web address and one for the memo; the blank and the repeated value left no
  // row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, "link");
  EXPECT_EQ(rows[0].content, "https://bank.example/rates");
  // A link is held in content and has no path, the reverse of the file row, whose path is set and
  // whose content is the step's text.
  EXPECT_FALSE(rows[0].file_path);
  EXPECT_EQ(
      rows[0].metadata,
      R"({"source":"supervisor_result","domain":"web","step_text":"Search the rate tables","raw_value":"https://bank.example/rates"})");
  EXPECT_TRUE(rows[0].run_id);
  EXPECT_EQ(rows[1].kind, "file");
  EXPECT_EQ(rows[1].label, "memo.txt");
  EXPECT_EQ(rows[1].file_path, "memo.txt");
  EXPECT_EQ(rows[1].content_type, "text/plain");
  EXPECT_EQ(rows[1].content, message_of(21));  // a file row keeps the step's reply as content

  const auto run = runs();
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].status, "completed");
  EXPECT_EQ(run[0].final_response, "FINAL SYNTHESIS");
}

// Four rows: the master planner and a domain planner, each once silent and once answering with an
// error status. In every row the run must fail with the planner's own message and must not go on
// to a step.
TEST_F(PlannedRoad, PlannerTimeOutsAndFailuresEndTheRunWithTheirError) {
  // A row sets either delay_ms or status, and the rule below is built from whichever is not 0.
  struct Case {
    const char* name;
    bool master;        // the master planner, else the web planner of a single-domain plan
    int delay_ms;       // > 0: silent past the limit
    int status;         // 0: a reply, else the server's error status
    Strings tail;       // the last events
    const char* error;  // the run's error message
  };
  // The time-out texts carry the 300 ms set in the loop, so the two must be changed together.
  const std::vector<Case> cases = {
      {"master planner silent", true, 3000, 0, {"3:planner_timeout:error"}, "Master planner timed out after 300 ms."},
      {"master planner fails",
       true,
       0,
       500,
       {"3:planner_failed:error"},
       R"(Master planner failed: model server error (status 500): model "x" not found)"},
      {"domain planner silent",
       false,
       3000,
       0,
       {"3:macro_plan_generated:completed", "4:macro_task_started:running", "5:planner_timeout:error"},
       "Planner timed out after 300 ms."},
      {"domain planner fails",
       false,
       0,
       500,
       {"3:macro_plan_generated:completed", "4:macro_task_started:running", "5:planner_failed:error"},
       R"(Error planning: model server error (status 500): model "x" not found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    set_model_timeout(300);
    // A single-domain route needs no master planner, so the first planner asked is the one for
    // "web". That is how a row picks which planner breaks.
    if (c.master)
      route_plan();
    else
      route_single("web");
    // The supervisor exists on purpose: the check further down that it was not asked would prove
    // nothing if there were none to ask.
    supervisor("web");
    Json rule{{"path", "/api/chat"}, {"contains", c.master ? "AVAILABLE DOMAINS" : "WEB PLANNER RULES"}};
    if (c.delay_ms) rule["delay_ms"] = c.delay_ms;
    if (c.status) {
      rule["status"] = c.status;
      // The text inside "error" is what shows up after the status in the expected messages, with
      // its quotes unescaped.
      rule["body"] = R"({"error":"model \"x\" not found"})";
    }
    // Inserted by hand because planner() would also register a normal reply for the same marker,
    // next to the failing rule.
    if (!c.master)
      exec(
          "INSERT INTO planners (id, name, domain, instructions) VALUES (1, 'web planner', 'web', 'WEB PLANNER "
          "RULES')");
    server_.add_rule(rule);

    const int64_t conv = add_conversation();
    kelvarin::testing::LogCapture quiet;
    const std::string reply = process_request(engine(), conv, "Look up the exchange rates of three banks for me").reply;
    // When planning fails the reply ends after the error. The "Last State" part seen with failed
    // steps is missing here.
    EXPECT_EQ(reply, std::string("PLAN EXECUTION HALTED.\nError: ") + c.error);
    Strings summary = trace_summary();
    // Guards the iterator arithmetic on the next line, which skips run_started and
    // orchestration_decision, the two events that come before planning.
    ASSERT_GE(summary.size(), 2 + c.tail.size());
    EXPECT_EQ(Strings(summary.begin() + 2, summary.end()), c.tail);
    const auto last = trace().back();
    EXPECT_EQ(last.message, c.error);
    // An error of the master planner is traced under "orchestrator", one of a domain planner under
    // its own domain.
    EXPECT_EQ(last.domain, c.master ? "orchestrator" : "web");
    // the error is never planned as work: no supervisor was asked anything
    EXPECT_TRUE(calls_with("WEB SUPERVISOR RULES").empty());
    const auto run = runs();
    EXPECT_EQ(run[0].status, "failed");
    EXPECT_EQ(run[0].error_message, c.error);
    // The halt text goes to the user as the reply but is not stored as the run's final response.
    EXPECT_FALSE(run[0].final_response);
  }
}

// A model server that hangs up in the middle of a planner's reply was reached: the run fails with
// that cut, never with the guide that tells the user to start a server.
TEST_F(PlannedRoad, AConnectionDroppedWhilePlanningEndsTheRunWithTheCut) {
  // The three places a planner can come from: the master planner's prompt, a row in the planners
  // table, or an agent whose name says planner.
  enum class Planner { kMaster, kDomain, kFallback };
  const struct {
    const char* name;
    Planner planner;
  } cases[] = {
      {"master planner", Planner::kMaster},
      {"domain planner", Planner::kDomain},
      {"fallback planner", Planner::kFallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    if (c.planner == Planner::kMaster)
      route_plan();
    else
      route_single("web");
    supervisor("web");
    // The row is added without planner(), so that the dropping rule below is the one registered
    // for this marker.
    if (c.planner == Planner::kDomain)
      exec(
          "INSERT INTO planners (id, name, domain, instructions) VALUES (1, 'web planner', 'web', 'WEB PLANNER "
          "RULES')");
    // No planners row in this case, so the agent is found by its name and plans for the domain.
    if (c.planner == Planner::kFallback) add_agent("Web Planner", "web", "WEB PLANNER RULES");
    // One rule serves the three cases. With "drop" the server takes the request and then closes
    // the connection, so the failure is not one of connecting.
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", c.planner == Planner::kMaster ? "AVAILABLE DOMAINS" : "WEB PLANNER RULES"},
                          {"drop", true}});

    kelvarin::testing::LogCapture quiet;
    const std::string reply =
        process_request(engine(), add_conversation(), "Look up the exchange rates of three banks").reply;
    // The guide is for a server that cannot be reached, and neither the reply nor the trace may
    // say so here.
    EXPECT_NE(reply, model_backend_guide_text());
    for (const auto& event : trace())
      EXPECT_NE(event.event_type, "model_backend_unavailable") << event.message.value_or("");
    const auto run = runs();
    EXPECT_EQ(run[0].status, "failed");
    // Looks for the cut text inside the message, since each planner may put its own words around
    // it.
    EXPECT_NE(run[0].error_message.value_or("").find(llm::kModelReplyCut), std::string::npos)
        << run[0].error_message.value_or("");
    EXPECT_FALSE(run[0].final_response);
  }
}

// With no row in the planners table, an agent of the domain steps in. Which agent is chosen is the
// point of the test, and the number of requests holding each agent's instructions shows it.
TEST_F(PlannedRoad, AgentNamedAsPlannerPlansADomainWithoutPlannerRow) {
  route_single("web");
  supervisor("web");
  // Added before the real one, so taking the first agent of the domain would pick this one and the
  // count of 0 below would fail.
  add_agent("Helper", "web", "NOT A PLANNER");  // neither "planner" in its name nor the planner domain
  add_agent("Web Planner", "web", "WEB FALLBACK RULES", "planner-model");
  server_.add_rule(
      Json{{"path", "/api/chat"}, {"contains", "WEB FALLBACK RULES"}, {"content", R"(["Open the site"])"}});
  answer("web", R"({"status":"completed","summary":"Opened.","evidence":["seen"],"artifacts":[]})");
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", "DONE"}});

  kelvarin::testing::LogCapture logged;
  const std::string reply =
      process_request(engine(), add_conversation(), "Look up the exchange rates on the bank site").reply;
  const std::string out = logged.text();
  EXPECT_EQ(reply, "DONE");
  EXPECT_EQ(out.find("DYNAMIC PLANNER"), std::string::npos);  // no planner row was used
  const auto events = trace();
  // Asserted because the lines below read events[4] and events[5].
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events[4].event_type, "micro_plan_generated");
  // The event type is the same as for a planner row; the message is what tells the two sources
  // apart.
  EXPECT_EQ(events[4].message, "Fallback planner generated micro-steps.");
  EXPECT_EQ(events[4].details, R"(["Open the site"])");
  EXPECT_EQ(events[5].step_text, "Open the site");
  EXPECT_EQ(calls_with("NOT A PLANNER").size(), 0u);
  EXPECT_EQ(runs()[0].status, "completed");
}

// The first of three steps succeeds, the second reports a failure and the third must not start.
// The halt has to keep what the first one produced.
TEST_F(PlannedRoad, FailingMiddleStepHaltsThePlan) {
  route_single("web");
  supervisor("web");
  planner("web", R"(["Open the bank site", "Read the rate table", "Save the rates"])");
  answer("web", R"({"status":"completed","summary":"Site opened.","evidence":[],"artifacts":[]})");
  // The summary and the error differ, so the checks below can tell which of them ends up in the
  // step text and which in the run row.
  answer("web", R"({"status":"failed","summary":"Could not read the table.","evidence":[],)"
                R"("artifacts":["https://bank.example/broken"],"error":"HTTP 500 from bank"})");
  // Ready in case a third step is started after all; the run would then go further and the count
  // of two supervisor calls would break.
  answer("web", R"({"status":"completed","summary":"Never reached.","evidence":[],"artifacts":[]})");

  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture quiet;
  const std::string reply = process_request(engine(), conv, "Look up the exchange rates on the bank site for me").reply;

  EXPECT_EQ(
      trace_summary(),
      (Strings{"1:run_started:running", "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
               "4:macro_task_started:running", "5:micro_plan_generated:completed", "6:micro_step_started:running",
               "7:supervisor_started:running", "8:supervisor_iteration:running", "9:micro_step_completed:unverified",
               "10:micro_step_started:running", "11:supervisor_started:running", "12:supervisor_iteration:running",
               "13:artifacts_recorded:completed", "14:micro_step_failed:error"}));
  const std::string failed_text = message_of(14);
  EXPECT_NE(failed_text.find("Could not read the table."), std::string::npos);
  // "Last State" is the report up to the failure: two line feeds and the text of step one. The
  // failed step's text stands in the error part and is not repeated there.
  EXPECT_EQ(reply, "PLAN EXECUTION HALTED.\nError: " + failed_text + "\nLast State: \n\n" + message_of(9));
  // A single-domain route still writes a plan, made of one task that is the user's request word
  // for word.
  EXPECT_EQ(trace()[2].details, R"([{"domain":"web","task":"Look up the exchange rates on the bank site for me"}])");
  EXPECT_EQ(calls_with("WEB SUPERVISOR RULES").size(), 2u);  // the third step never runs
  EXPECT_EQ(artifact_rows().size(), 1u);                     // a failed step's artifacts are kept
  const auto run = runs();
  EXPECT_EQ(run[0].status, "failed");
  // The run row takes the result's own error field, while the reply carries the fuller step text.
  EXPECT_EQ(run[0].error_message, "HTTP 500 from bank");
  EXPECT_FALSE(run[0].final_response);
}

// There is no planner either, so the task falls back to being its own step and reaches the
// dispatcher, which finds nobody to give it to.
TEST_F(PlannedRoad, StepOfADomainWithoutSupervisorHaltsWithTheDispatchersError) {
  route_single("office");
  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture quiet;
  const std::string reply = process_request(engine(), conv, "Write a memo about the exchange rates for the team").reply;
  // Nothing was finished before, so "Last State" is present but empty, down to the blank after its
  // colon.
  EXPECT_EQ(reply, "PLAN EXECUTION HALTED.\nError: No supervisor found in DB for domain 'office'.\nLast State: ");
  // Event 7 follows micro_step_started directly: a supervisor that was not found leaves no
  // supervisor_started event.
  EXPECT_EQ(trace_summary().back(), "7:micro_step_failed:error");
  // There is no supervisor result to attach, so the event has no details.
  EXPECT_FALSE(trace().back().details);
  EXPECT_EQ(runs()[0].error_message, "No supervisor found in DB for domain 'office'.");
}

// Mixes a step the orchestrator handles by itself with one that goes to the supervisor, and shows
// that both count as steps in the context handed on.
TEST_F(PlannedRoad, WaitStepPausesAndBrowserStepIsCarriedOutByTheSupervisor) {
  route_single("web");
  supervisor("web");
  planner("web", R"(["Wait for the page to load", "Open Chrome"])");
  // One answer for two steps, since the wait makes no model call.
  answer("web", R"({"status":"completed","summary":"Chrome is open.","evidence":[],"artifacts":[]})");
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", "Done."}});

  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture logged;
  const std::string reply =
      process_request(engine(), conv, "Please get the browser ready for the exchange rates").reply;
  const std::string out = logged.text();
  EXPECT_EQ(reply, "Done.");
  // The step names no duration, and the pause is then 2 seconds.
  EXPECT_NE(out.find("⏱️ AUTO-WAIT: Pausing 2s...\n"), std::string::npos);
  // The wait ends as "completed", not as verified or unverified, and has no supervisor events
  // between its start and its end.
  EXPECT_EQ(trace_summary(),
            (Strings{"1:run_started:running", "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
                     "4:macro_task_started:running", "5:micro_plan_generated:completed", "6:micro_step_started:running",
                     "7:micro_step_completed:completed", "8:micro_step_started:running", "9:supervisor_started:running",
                     "10:supervisor_iteration:running", "11:micro_step_completed:unverified",
                     "12:synthesis_started:running", "13:run_completed:completed"}));
  EXPECT_EQ(message_of(7), "Wait step completed: 'Wait for the page to load'");
  EXPECT_FALSE(trace()[6].details);
  // "Open Chrome" is done by the supervisor, which knows what came before it
  const auto calls = calls_with("WEB SUPERVISOR RULES");
  // A second call would mean that the wait step, too, had been sent to the supervisor.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(user_text(calls[0]).find("Open Chrome"), std::string::npos);
  EXPECT_NE(user_text(calls[0]).find(
                "Step 1: 'Wait for the page to load' -> Result: Wait step completed: 'Wait for the page to load'"),
            std::string::npos);
  // no synthesizer agent: the built-in preamble
  const auto synth = calls_with("RESEARCH FINDINGS");
  ASSERT_EQ(synth.size(), 1u);
  EXPECT_EQ(system_text(synth[0]),
            "You are a research synthesizer. Produce clean, detailed Markdown from research findings.");
  EXPECT_EQ(runs()[0].status, "completed");
}

// The grounding agent may turn a completed desktop step into a failure but does not raise it to
// verified. An answer without either keyword is treated like STATE_VERIFIED; of the three
// verdicts, the one that says STATE_MISMATCH fails the run.
TEST_F(PlannedRoad, GroundingVerdictKeepsOrFailsACompletedDesktopStep) {
  // The tail numbers count from 8, without the dispatcher's iteration event. The loop below moves
  // them up by one, so they differ from the numbers in the real trace.
  struct Case {
    const char* verdict;
    Strings tail;
    const char* run_status;
  };
  const std::vector<Case> cases = {
      {"STATE_VERIFIED", {"8:artifacts_recorded:completed", "9:micro_step_completed:unverified"}, "completed"},
      {"The task looks done.", {"8:artifacts_recorded:completed", "9:micro_step_completed:unverified"}, "completed"},
      {"STATE_MISMATCH: the windows are still stacked", {"8:micro_step_failed:error"}, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    fresh_case();
    route_single("desktop");
    supervisor("desktop");
    // Without a grounding agent there would be nobody to ask; its instructions double as the
    // marker for its reply rule.
    add_agent("Grounding Agent", "desktop", "GROUNDING RULES");
    // the supervisor does not claim verification; the verdict never sets it either
    answer("desktop", R"({"status":"completed","summary":"Windows arranged.","evidence":["Two windows moved"],)"
                      R"("artifacts":["Windows arranged side by side"],"verified":false})");
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "GROUNDING RULES"}, {"content", c.verdict}});

    const int64_t conv = add_conversation();
    const std::string query = "Arrange the two editor windows side by side for me please";
    kelvarin::testing::LogCapture logged;
    const std::string reply = process_request(engine(), conv, query).reply;
    const std::string out = logged.text();
    EXPECT_NE(out.find("🔍 GROUNDING: Verifying success state for domain 'desktop' using agent 'Grounding Agent'...\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("👁️ GROUNDING EYE: ") + c.verdict + "\n"), std::string::npos);

    Strings head = {
        "1:run_started:running",        "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
        "4:macro_task_started:running", "5:micro_plan_fallback:completed",    "6:micro_step_started:running",
        "7:supervisor_started:running"};
    Strings expected = head;
    // the dispatcher's iteration event sits between its start and the orchestrator's events
    expected.push_back("8:supervisor_iteration:running");
    for (const auto& t : c.tail) {
      // Shifts the number in front of the colon: "8:micro_step_failed:error" becomes
      // "9:micro_step_failed:error". Everything from the colon on is kept.
      const size_t colon = t.find(':');
      expected.push_back(std::to_string(std::stoi(t.substr(0, colon)) + 1) + t.substr(colon));
    }
    EXPECT_EQ(trace_summary(), expected);

    const auto grounding = calls_with("GROUNDING RULES");
    ASSERT_EQ(grounding.size(), 1u);
    // Goal and task are the same text because the request itself became the only step. The UI
    // state is empty, hence the run of line feeds after its heading. Just the start is compared,
    // since the raw response follows.
    EXPECT_TRUE(
        text::starts_with(user_text(grounding[0]),
                          "GOAL: " + query + "\nTASK: " + query +
                              "\n\nCONTEXT/UI STATE:\n\n\nEXECUTION SUMMARY:\nWindows arranged.\n\nEVIDENCE:\n"
                              "Two windows moved\n\nARTIFACTS:\nWindows arranged side by side\n\nRAW RESPONSE:\n"));
    const auto run = runs();
    EXPECT_EQ(run[0].status, c.run_status);
    const std::string last = trace().back().message.value_or("");
    // Compared as std::string, because two char pointers would compare addresses.
    if (std::string(c.run_status) == "failed") {
      // the mismatch replaces the result: no artifacts, the verdict as error
      EXPECT_TRUE(artifact_rows().empty());
      EXPECT_EQ(run[0].error_message, c.verdict);
      EXPECT_NE(last.find("Grounding verification failed."), std::string::npos);
      EXPECT_EQ(reply, "PLAN EXECUTION HALTED.\nError: " + last + "\nLast State: ");
    } else {
      // an all-desktop plan skips the synthesis
      EXPECT_EQ(reply, "\n\n" + last);
      EXPECT_EQ(run[0].final_response, reply);
      ASSERT_EQ(artifact_rows().size(), 1u);
      // The artifact is a plain sentence, neither a path nor an address, so it is kept as a note.
      EXPECT_EQ(artifact_rows()[0].kind, "note");
    }
  }
}

// The request is a native desktop task, so no planner is asked (micro_plan_native_fast_path). The
// image on disk is proof enough: the step is verified although its evidence is empty, and the
// grounding agent stays unused.
TEST_F(PlannedRoad, ScreenshotStepWithItsImageIsVerifiedWithoutAskingTheGroundingModel) {
  route_single("desktop");
  supervisor("desktop");
  add_agent("Grounding Agent", "desktop", "GROUNDING RULES");
  // An absolute path, which the artifact row must give back unchanged. The word "desktop" in the
  // file name is what leads to the label "Desktop Screenshot"; a name like chart.png would be its
  // own label.
  const std::string shot = (dir_ / "desktop_capture.png").string();
  // The file has to exist for the path to count as a screenshot. The escape ends after 89, because
  // P is not a hex digit.
  std::ofstream(shot) << "\x89PNG";
  // The same path twice, the second time with a trailing blank, so the single row below also shows
  // the trimming and the removal of repeats.
  answer("desktop", R"({"status":"completed","summary":"Saved a screenshot.","evidence":[],"artifacts":[")" + shot +
                        R"(", ")" + shot + R"( "]})");

  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture quiet;
  const std::string reply =
      process_request(engine(), conv, "take a screenshot of my screen and keep it for later").reply;
  EXPECT_EQ(trace_summary(),
            (Strings{"1:run_started:running", "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
                     "4:macro_task_started:running", "5:micro_plan_native_fast_path:completed",
                     "6:micro_step_started:running", "7:supervisor_started:running", "8:supervisor_iteration:running",
                     "9:artifacts_recorded:completed", "10:micro_step_completed:verified"}));
  // The agent was added so that this can fail: it was there to be asked and was not.
  EXPECT_TRUE(calls_with("GROUNDING RULES").empty());
  const auto rows = artifact_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "image");
  EXPECT_EQ(rows[0].label, "Desktop Screenshot");
  EXPECT_EQ(rows[0].content_type, "image/png");
  EXPECT_EQ(rows[0].file_path, shot);
  EXPECT_EQ(reply, "\n\n" + message_of(10));
  EXPECT_EQ(runs()[0].status, "completed");
}

// One step with a chart block is enough to make the whole report the reply, so the drawing is not
// passed through a model that could rewrite it. The web step's text stays in front of it.
TEST_F(PlannedRoad, ChartReplySkipsTheSynthesis) {
  route_plan();
  master_plan_reply(R"([{"domain":"web","task":"Collect the rates"},{"domain":"chat","task":"Chart the rates"}])");
  supervisor("web");
  supervisor("chat");
  answer("web", R"({"status":"completed","summary":"Rates collected.","evidence":[],"artifacts":[]})");
  // Not a JSON result like the others. The raw block is still accepted, recorded as an artifact
  // and marked verified.
  answer("chat", "---CHART_SVG---\n<svg>rates</svg>");

  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture logged;
  const std::string reply =
      process_request(engine(), conv, "Collect the euro rates of three banks and chart them").reply;
  const std::string out = logged.text();
  EXPECT_NE(out.find("📊 CHART MARKER found in final_report — bypassing synthesizer.\n"), std::string::npos);
  // The trace ends with the last step. When the synthesis is skipped, as here, there is no
  // synthesis_started and no run_completed event, though the run row still says completed.
  EXPECT_EQ(
      trace_summary(),
      (Strings{"1:run_started:running", "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
               "4:macro_task_started:running", "5:micro_plan_fallback:completed", "6:micro_step_started:running",
               "7:supervisor_started:running", "8:supervisor_iteration:running", "9:micro_step_completed:unverified",
               "10:macro_task_started:running", "11:micro_plan_fallback:completed", "12:micro_step_started:running",
               "13:supervisor_started:running", "14:supervisor_iteration:running", "15:artifacts_recorded:completed",
               "16:micro_step_completed:verified"}));
  // the chart step's text is the raw chart block, and the whole report is the reply
  EXPECT_EQ(message_of(16), "---CHART_SVG---\n<svg>rates</svg>");
  EXPECT_EQ(reply, "\n\n" + message_of(9) + "\n\n---CHART_SVG---\n<svg>rates</svg>");
  // No synthesis rule was registered either, so the proof is in the requests the server saw.
  EXPECT_TRUE(calls_with("RESEARCH FINDINGS").empty());
  const auto run = runs();
  EXPECT_EQ(run[0].status, "completed");
  EXPECT_EQ(run[0].final_response, reply);
}

// Uses both names, "computer" and "desktop", to show that a mix of the two still counts as a
// desktop plan. A single other domain would bring the synthesis back.
TEST_F(PlannedRoad, AllDesktopPlanSkipsTheSynthesis) {
  route_plan();
  master_plan_reply(
      R"([{"domain":"computer","task":"Arrange the editor windows"},{"domain":"desktop","task":"Tidy the icons"}])");
  supervisor("computer");
  supervisor("desktop");
  answer("computer", R"({"status":"completed","summary":"Windows arranged.","evidence":[],"artifacts":[]})");
  answer("desktop", R"({"status":"completed","summary":"Icons tidied.","evidence":[],"artifacts":[]})");

  const int64_t conv = add_conversation();
  kelvarin::testing::LogCapture logged;
  const std::string reply =
      process_request(engine(), conv, "Arrange the editor windows and tidy the icons please").reply;
  const std::string out = logged.text();
  EXPECT_NE(out.find("Bypassing final synthesizer for direct computer/desktop run.\n"), std::string::npos);
  EXPECT_EQ(
      trace_summary(),
      (Strings{"1:run_started:running", "2:orchestration_decision:completed", "3:macro_plan_generated:completed",
               "4:macro_task_started:running", "5:micro_plan_fallback:completed", "6:micro_step_started:running",
               "7:supervisor_started:running", "8:supervisor_iteration:running", "9:micro_step_completed:unverified",
               "10:macro_task_started:running", "11:micro_plan_fallback:completed", "12:micro_step_started:running",
               "13:supervisor_started:running", "14:supervisor_iteration:running",
               "15:micro_step_completed:unverified"}));
  // Both step texts in plan order, each after two line feeds. Nothing is added around them.
  EXPECT_EQ(reply, "\n\n" + message_of(9) + "\n\n" + message_of(15));
  EXPECT_NE(reply.find("Windows arranged."), std::string::npos);
  EXPECT_TRUE(calls_with("RESEARCH FINDINGS").empty());
  EXPECT_EQ(runs()[0].status, "completed");
  EXPECT_EQ(runs()[0].final_response, reply);
}

// The same plan twice: first through the shell function in this process, then through the built
// program as a child process. The second half shows that the program's entry point really leads to
// the same shell.
TEST_F(PlannedRoad, BuiltProgramPrintsTheSynthesisedReplyOfAPlan) {
  route_plan();
  master_plan_reply(R"([{"domain":"web","task":"Collect the rates"},{"domain":"office","task":"Write a memo"}])");
  supervisor("web");
  supervisor("office");
  answer("web", R"({"status":"completed","summary":"Rates collected.","evidence":[],"artifacts":[]})");
  answer("office", R"({"status":"completed","summary":"Memo written.","evidence":[],"artifacts":[]})");
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", "The memo is ready."}});

  // the shell itself, in this process
  std::string out;
  // Declared outside the block so that the result outlives the capture and is checked once
  // printing is back to normal.
  Result<void> shell;
  {
    kelvarin::testing::ConsoleCapture printed;
    // The request comes as two arguments, and the printed query shows them joined by a single
    // blank.
    shell = run_cli_shell({"kelvarin", "Collect the euro rates of three banks", "and write a memo"});
    out = printed.text();
  }
  ASSERT_TRUE(shell) << shell.error().to_string();
  EXPECT_NE(out.find("🚀 CLI Query: Collect the euro rates of three banks and write a memo\n"), std::string::npos);
  EXPECT_TRUE(text::ends_with(out, "\n✅ FINAL RESULT:\nThe memo is ready.\n")) << out;
  EXPECT_EQ(runs().back().status, "completed");
  // Three events up to the plan, six for each of the two tasks, then synthesis_started and
  // run_completed: 3 + 12 + 2 = 17.
  EXPECT_EQ(trace_summary().back(), "17:run_completed:completed");

  // the built program, once its entry point starts the command-line face
  fresh_case();
  // The routes, supervisors and answers are set up anew, because fresh_case() emptied both the
  // database and the server, and the answers were used up anyway.
  route_plan();
  master_plan_reply(R"([{"domain":"web","task":"Collect the rates"},{"domain":"office","task":"Write a memo"}])");
  supervisor("web");
  supervisor("office");
  answer("web", R"({"status":"completed","summary":"Rates collected.","evidence":[],"artifacts":[]})");
  answer("office", R"({"status":"completed","summary":"Memo written.","evidence":[],"artifacts":[]})");
  server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", "The memo is ready."}});
  ProcessOptions o;
  o.argv = {KELVARIN_PATH, "Collect the euro rates of three banks", "and write a memo"};
  // The child works in the case's folder, so the run and trace it writes are the ones read back
  // below.
  o.cwd = dir_.string();
  // Points the child at the fake server in place of a real Ollama, and keeps its runtime files
  // inside the case's folder.
  o.env = {{"OLLAMA_HOST", server_.url()}, {"XDG_RUNTIME_DIR", (dir_ / "xdg").string()}};
  // A generous limit for a child process; it ends a hanging program and is not a measure of speed.
  o.timeout = std::chrono::seconds(120);
  auto r = run_process(o);
  ASSERT_TRUE(r);
  // A program that no longer starts its command-line face fails here; it is not skipped.
  ASSERT_NE(r->stdout_text.find("Entering CLI mode"), std::string::npos) << r->stdout_text << r->stderr_text;
  EXPECT_EQ(r->exit_code, 0) << r->stderr_text;
  EXPECT_NE(r->stdout_text.find("🚀 CLI Query: Collect the euro rates of three banks and write a memo\n"),
            std::string::npos);
  EXPECT_TRUE(text::ends_with(r->stdout_text, "\n✅ FINAL RESULT:\nThe memo is ready.\n")) << r->stdout_text;
  const auto run = runs();
  // Exactly one run: the one of the first half belongs to the folder left behind, so this row was
  // written by the child.
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].status, "completed");
  EXPECT_EQ(trace_summary().back(), "17:run_completed:completed");
}

// Two ways a run ends without a synthesised text. A supervisor marked as bypassing gives its own
// last step as the reply, while a synthesis that runs past the limit is replaced by the whole
// report. Neither makes the run fail.
TEST_F(PlannedRoad, BypassingSupervisorsReplyStandsAndSilentSynthesisGivesTheReport) {
  struct Case {
    const char* name;
    bool bypass;          // the web supervisor bypasses the synthesizer
    int synthesis_delay;  // > 0: the synthesis stays silent past the limit
  };
  for (const Case& c : {Case{"bypass", true, 0}, Case{"silent synthesis", false, 3000}}) {
    SCOPED_TRACE(c.name);
    fresh_case();
    // The planner and the supervisor answer without delay, so of the model calls the synthesis
    // alone can run past the 300 ms, and only in the second row.
    set_model_timeout(300);
    route_single("web");
    // Inserted directly because the bypass flag and the report style are set here. The "concise"
    // style is what the one-sentence instruction further down comes from.
    exec(
        "INSERT INTO supervisors (id, name, domain, instructions, bypass_synthesizer, report_style) "
        "VALUES (?, 'web supervisor', 'web', 'WEB SUPERVISOR RULES', ?, 'concise')",
        {next_id(db()), int64_t{c.bypass ? 1 : 0}});
    planner("web", R"(["Find the first rate", "Find the second rate"])");
    answer("web", R"({"status":"completed","summary":"First is 1.07.","evidence":[],"artifacts":[]})");
    answer("web", R"({"status":"completed","summary":"Second is 1.08.","evidence":[],"artifacts":[]})");
    // The rule is there in the bypass row too, without delay. A synthesis made by mistake would
    // then answer "too late" and show up in the reply.
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "RESEARCH FINDINGS"},
                          {"content", "too late"},
                          {"delay_ms", c.synthesis_delay}});

    const int64_t conv = add_conversation();
    kelvarin::testing::LogCapture logged;
    const std::string reply =
        process_request(engine(), conv, "Find the two euro rates of the bank for me please").reply;
    const std::string out = logged.text();
    const Strings summary = trace_summary();
    const auto synth = calls_with("RESEARCH FINDINGS");
    if (c.bypass) {
      // the second bypassing step's text is the reply; no synthesis
      EXPECT_NE(out.find("⚡ BYPASS SYNTHESIZER: returning bypass result directly.\n"), std::string::npos);
      // Event 13 ends the second step: five events up to the micro plan and four for each step.
      // The first step's text is not part of the reply.
      EXPECT_EQ(reply, message_of(13));
      EXPECT_NE(reply.find("Second is 1.08."), std::string::npos);
      EXPECT_EQ(summary.back(), "13:micro_step_completed:unverified");
      EXPECT_TRUE(synth.empty());
    } else {
      // the synthesis asked in the supervisor's style, then fell back to the collected report
      ASSERT_EQ(synth.size(), 1u);
      EXPECT_TRUE(text::ends_with(user_text(synth[0]),
                                  "\n\nInstructions: Provide an extremely brief, one-sentence summary of the "
                                  "findings. Ignore minor details."));
      // Here both steps are in the reply, unlike in the bypass row, because the report collects
      // each finished step.
      EXPECT_EQ(reply, "\n\n" + message_of(9) + "\n\n" + message_of(13));
      // and the trace says the synthesis did not give the reply
      EXPECT_EQ(Strings(summary.end() - 3, summary.end()),
                (Strings{"14:synthesis_started:running", "15:synthesis_failed:error", "16:run_completed:completed"}));
      EXPECT_EQ(message_of(15), "Synthesis failed; the reply is the research findings.");
    }
    EXPECT_EQ(runs()[0].status, "completed");
    EXPECT_EQ(runs()[0].final_response, reply);
  }
}

// Small models' shapes at the run: a failure sent double-encoded fails the run, and an API
// envelope in place of the synthesis keeps the supervisor's findings as the reply.
TEST_F(PlannedRoad, ReplyShapesEndTheRunAsTheModelMeantThem) {
  // The status decides which half of the checks applies, and the synthesis text matters in the
  // completed row alone.
  struct Case {
    const char* name;
    std::string answer, synthesis;
    const char* status;
  };
  // In the first row dump() is applied to a text that is JSON already, which gives a quoted string
  // with escaped quotes inside. If it were read as plain prose, the failure in it would be lost
  // and the run would go on.
  const Case cases[] = {
      {"double-encoded failure",
       Json(R"({"status":"failed","summary":"The tide site did not answer.","evidence":[],"error":"HTTP 503"})").dump(),
       "unused", "failed"},
      {"envelope as synthesis", R"({"status":"completed","summary":"High tide at 14:05.","evidence":[]})", kApiEnvelope,
       "completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    route_single("web");
    supervisor("web");
    planner("web", R"(["Read the tide table"])");
    answer("web", c.answer);
    // Registered for the failed row as well, where no step succeeds and so no synthesis is asked
    // for.
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", c.synthesis}});

    const int64_t conv = add_conversation();
    kelvarin::testing::LogCapture quiet;
    const std::string reply = process_request(engine(), conv, "When is high tide in Brest today, please?").reply;
    const auto run = runs();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].status, c.status);
    if (std::string(c.status) == "failed") {
      EXPECT_EQ(trace_summary().back(), "9:micro_step_failed:error");
      // This text sits inside the inner object, so finding it on its own shows that both layers
      // were decoded.
      EXPECT_EQ(run[0].error_message, "HTTP 503");
      EXPECT_NE(reply.find("The tide site did not answer."), std::string::npos) << reply;
      // A backslash followed by a quote in the reply would mean that the encoded text had been
      // passed on unread.
      EXPECT_EQ(reply.find("\\\""), std::string::npos) << reply;
    } else {
      // The synthesis was asked for and did answer. The envelope was then refused, and the reply
      // fell back to the report of the one step.
      EXPECT_EQ(calls_with("RESEARCH FINDINGS").size(), 1u);
      EXPECT_EQ(reply, "\n\n" + message_of(9));
      EXPECT_NE(reply.find("High tide at 14:05."), std::string::npos) << reply;
      EXPECT_EQ(run[0].final_response, reply);
    }
  }
}

// What a plan costs: a list written over whole runs once, one step repeated in a row runs each
// time, and no plan starts more supervisor runs than the iteration limit, saying so in the trace.
TEST_F(PlannedRoad, APlanRunsNoFurtherThanTheIterationLimit) {
  // Writes the list through the JSON type, so the steps are quoted and escaped correctly.
  auto steps_of = [](const std::vector<std::string>& steps) { return Json(steps).dump(); };
  // The round brackets matter: this is forty copies of one text.
  const std::vector<std::string> forty(40, "Press Tab");
  // web_runs counts supervisor requests, which is the cost being limited. capped holds the full
  // wording of the warning, or nothing when the plan must run uncut.
  struct Case {
    const char* name;
    std::string plan;  // the master planner's reply; empty: one web task
    std::string steps;
    int limit;
    size_t web_runs;
    std::optional<std::string> capped;  // the message of the trace's cut
  };
  // The limit is shared by the plan's tasks. With two tasks of two steps and a limit of 3, task A
  // uses 2 and leaves 1, so B runs one of its two steps. With three such tasks and a limit of 4, A
  // and B use it up and C is dropped. A list repeated as a whole shrinks before counting, but
  // "Press Tab" twice in a row stays two steps.
  const Case cases[] = {
      {"a step list written twice", "", R"(["Read the table","Sum the heights","Read the table","Sum the heights"])",
       10, 2, std::nullopt},
      {"a step twice in a row", "", R"(["Press Tab","Press Tab"])", 10, 2, std::nullopt},
      {"one step forty times", "", steps_of(forty), 3, 3,
       "The planner listed 40 steps; only the first 3 run (the iteration limit of the settings)."},
      {"a plan of four tasks",
       R"([{"domain":"web","task":"A"},{"domain":"web","task":"B"},)"
       R"({"domain":"web","task":"C"},{"domain":"web","task":"D"}])",
       R"(["Read the table"])", 2, 2,
       "The master planner listed 4 tasks; only the first 2 run (the iteration limit of the settings)."},
      {"a plan written twice",
       R"([{"domain":"web","task":"A"},{"domain":"web","task":"B"},)"
       R"({"domain":"web","task":"A"},{"domain":"web","task":"B"}])",
       R"(["Read the table"])", 10, 2, std::nullopt},
      // one limit for the whole plan, not one per list
      {"two tasks of two steps", R"([{"domain":"web","task":"A"},{"domain":"web","task":"B"}])",
       R"(["Read the table","Sum the heights"])", 3, 3,
       "The planner listed 2 steps for task 2 of 2; only the first 1 run, the plan reaching 3 steps (the iteration "
       "limit of the settings)."},
      {"three tasks of two steps",
       R"([{"domain":"web","task":"A"},{"domain":"web","task":"B"},{"domain":"web","task":"C"}])",
       R"(["Read the table","Sum the heights"])", 4, 4,
       "The master planner listed 3 tasks; only the first 2 run (the iteration limit of the settings)."},
      {"a long first task", R"([{"domain":"web","task":"A"},{"domain":"web","task":"B"}])", steps_of(forty), 3, 3,
       "The planner listed 40 steps; only the first 3 run, and no task after them (the iteration limit of the "
       "settings)."},
      {"a step twice in a row at the limit", "", R"(["Press Tab","Press Tab"])", 2, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    exec("UPDATE settings SET value = ? WHERE key = 'max_iterations'", {std::to_string(c.limit)});
    // An empty plan means the single-domain route, where the request is the one task and the
    // master planner is not asked.
    if (c.plan.empty()) {
      route_single("web");
    } else {
      route_plan();
      master_plan_reply(c.plan);
    }
    supervisor("web");
    planner("web", c.steps);
    // Without "times" this answer can be used again and again. It is registered directly and not
    // through answer(), so that the number of calls is bounded by the run and not by the rules.
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", rules_of("web", "SUPERVISOR")},
                          {"content", R"({"status":"completed","summary":"Done.","evidence":[]})"}});
    server_.add_rule(Json{{"path", "/api/chat"}, {"contains", "RESEARCH FINDINGS"}, {"content", "All done."}});

    kelvarin::testing::LogCapture quiet;
    const std::string reply =
        process_request(engine(), add_conversation(), "Please read the tide table of Brest for this week").reply;
    // Reaching the limit is no failure: the steps that ran are still synthesised and the run
    // completes.
    EXPECT_EQ(reply, "All done.");
    EXPECT_EQ(calls_with("WEB SUPERVISOR RULES").size(), c.web_runs);
    std::vector<std::string> cuts;
    // Gathers the messages of the cuts in trace order, each of which must be a warning and not an
    // error.
    for (const auto& e : trace())
      if (e.event_type == "plan_capped") {
        EXPECT_EQ(e.status, "warning");
        cuts.push_back(e.message.value_or(""));
      }
    // Comparing whole lists also catches a second warning for the same plan, or one where none is
    // due.
    EXPECT_EQ(cuts, c.capped ? std::vector<std::string>{*c.capped} : std::vector<std::string>{});
    EXPECT_EQ(runs()[0].status, "completed");
  }
}

// Only a step that is nothing but a wait is a wait; a step that also acts is carried out.
TEST(WaitStep, OnlyAPureWaitIsPausedThrough) {
  // Beginning with "wait" is not enough. "wait for the page, then click ok" also acts and so goes
  // to the supervisor, and "waiter app: open the menu" shows that the word has to end there.
  // Leading blanks and a colon after the word do no harm.
  const std::pair<const char*, bool> cases[] = {
      {"wait 2 seconds", true},
      {"wait for the page to load", true},
      {"  wait", true},
      {"wait: 3s", true},
      {"press the submit button and wait for the confirmation page", false},
      {"wait for the page, then click ok", false},
      {"wait for the dialog and press enter", false},
      {"click the button, wait for it", false},
      {"waiter app: open the menu", false},
      {"open the app", false},
  };
  for (const auto& [step, wait] : cases) EXPECT_EQ(is_wait_step(step), wait) << step;
}
