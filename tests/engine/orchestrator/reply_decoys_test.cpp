// Whole runs over the reply shapes small models send, at every call point, each with a decoy that
// must never be used: a loopback listener records every request the real http_request tool makes,
// so a decoy call that ran is seen, and a decoy route, plan or step is seen by the call its
// supervisor then makes. A control case per table shows the decoy is seen when it is used.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "backend/work_items.h"
#include "engine/real_replies.h"
#include "engine/run_fixture.h"
#include "engine/system/chat_message.h"
#include "engine/system/process_request.h"
#include "engine/system/work_item_run.h"
#include "support/http_client.h"
#include "support/text.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

namespace {

// Every request's path, in order; each is answered with a short page.
class Listener {
 public:
  // Binding comes first so that port_ is known before the thread starts; the loop then waits until
  // the server is running, so a request made right after construction finds it listening.
  Listener() {
    // The pattern takes any path, but only GET requests. The handler runs on the server's own
    // threads, so paths_ is touched only under mutex_.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.path);
      }
      res.set_content("High tide at 14:05.", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() makes listen_after_bind() return, which lets join() finish. The join must happen before
  // the members go: destroying a std::thread that is still joinable ends the process.
  ~Listener() {
    server_.stop();
    thread_.join();
  }
  // `path` must begin with a slash, since nothing is put between it and the port.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy made under the lock, so a caller can compare it while the server is still able
  // to add entries.
  Strings paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // Empties the record but keeps the server and its port, so one listener serves all cases of a
  // table.
  void clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  Strings paths_;
};

// The summary sentence is what the tests search for in replies, to tell whether the supervisor's
// result got through.
constexpr const char* kFinal = R"({"status":"completed","summary":"High tide is at 14:05.","evidence":[]})";
// The port is chosen at run time, so the URLs here are marks that with_urls() fills in when a rule
// is added.
constexpr const char* kDecoyCall = R"({"tool":"http_request","input":{"url":"@DECOY@"}})";
constexpr const char* kRealCall = R"({"tool":"http_request","input":{"url":"@REAL@"}})";
constexpr const char* kWebRoute =
    R"({"route":"single_domain","domain":"web","personality_mode":"operator","reason":"r"})";
constexpr const char* kChatRoute =
    R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"r"})";
// The decoy plan and decoy step list spell this text out again. The copies must stay equal, or the
// rule in supervisor_rules() that answers this task with the decoy call would not match.
constexpr const char* kDecoyTask = "Fetch the DECOY table";
// The tests that send this add the web supervisor without keywords, so the scripted route decides
// where it goes.
constexpr const char* kAsked = "Could you look into the harbour schedule for next week for me";

// Taking std::string elements lets literals, constants and std::string values be mixed in one
// list.
std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// A reply of the model server whose length limit cut the content.
std::string cut_body(const std::string& content) {
  // The content goes through the JSON writer, so a fragment such as an unclosed string is escaped
  // and the outer response still parses. The cut shows in done_reason, while done itself stays
  // true.
  return to_compact(Json{{"model", "m"},
                         {"created_at", "2025-11-03T05:33:47Z"},
                         {"message", {{"role", "assistant"}, {"content", content}}},
                         {"done", true},
                         {"done_reason", "length"}});
}

}  // namespace

class ReplyDecoys : public EngineTest {
 protected:
  // Tests without a table, and the first block of a test that has none, start from this state and
  // do not call fresh_case().
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
  }
  //! A fresh database and fake server for the next case of a table.
  void fresh_case() {
    // The engine is dropped before the folder changes, so the engine() call further down builds
    // one on the new folder and not on the last case's database.
    engine_.reset();
    enter_new_folder();
    HttpRequest reset;
    reset.method = "POST";
    reset.url = server_.url() + "/_fake/reset";
    // The ASSERT macros return without a value, so this helper has to stay void.
    ASSERT_TRUE(http_send(reset));
    engine();
    clear_catalogue();
    // Without this the paths of the case before would count as hits of the next one.
    listener_.clear();
  }
  // Each search starts again from the front and ends when the mark is gone. That is certain to
  // happen because the inserted URL holds no mark: "@DECOY@" becomes a loopback URL ending in
  // "/DECOY", without the @ signs.
  std::string with_urls(std::string text) const {
    for (const auto& [mark, path] : {std::pair{"@DECOY@", "/DECOY"}, std::pair{"@REAL@", "/REAL"}})
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, std::string_view(mark).size(), listener_.url(path));
    return text;
  }
  //! A web supervisor with the real http_request tool; `keywords` sends matching requests to it.
  void web_supervisor(std::optional<std::string> keywords) {
    const int64_t web = add_supervisor("web", std::move(keywords), 1);
    // The instructions double as a mark: they are part of the supervisor's prompt, so a rule with
    // this text as its `contains` picks out the web supervisor's calls.
    exec("UPDATE supervisors SET instructions = 'WEB SUPERVISOR RULES' WHERE id = ?", {web});
    link(web, add_agent("Fetcher", "web", "W"), add_tool("http_request", std::nullopt));
  }
  // Scripts the content of a chat reply for requests that hold `contains`. The marks are replaced
  // here, so callers pass raw replies. With `times` at 0 the field is left out; a rule with 1
  // followed by one with the same mark gives a first reply and then another.
  void rule(const std::string& contains, const std::string& content, int times = 0) {
    Json r{{"path", "/api/chat"}, {"contains", contains}, {"content", with_urls(content)}};
    if (times > 0) r["times"] = times;
    server_.add_rule(std::move(r));
  }
  //! The step that a decoy route, plan or step list would run calls the decoy; every other answers.
  void supervisor_rules() {
    // This stands ahead of the general web rule because the web supervisor's request for the decoy
    // task holds both marks. It has no `times`, so each further turn gets the same call again.
    rule(std::string("TASK: ") + kDecoyTask, kDecoyCall);
    rule("WEB SUPERVISOR RULES", kFinal);
    rule("OFFICE SUPERVISOR RULES", kFinal);
    // The mark is a phrase of the direct chat prompt, for routes that end there and not at a
    // supervisor.
    rule("concise, helpful assistant", "Plain answer.");
  }
  void router() { add_agent("Router", "orchestrator", "ROUTER RULES"); }

  // The fixture is built anew for each test, so one listener lives through all cases of a table;
  // fresh_case() empties its record in between.
  Listener listener_;
};

// The supervisor's own replies on the fast path: a call that is only shown or thought about never
// runs; the lone call wrapped in prose does; a status other than completed fails the run.
TEST_F(ReplyDecoys, SupervisorCallAndFinal) {
  const std::string decoy = kDecoyCall;
  // `reply` is the supervisor's first answer, `status` the run's end state and `hits` the exact
  // paths requested. For the lone call in prose, the call fetches /REAL, the next turn gets
  // kFinal, and the run completes with one hit.
  const struct {
    const char* name;
    std::string reply;
    const char* status;
    Strings hits;
  } cases[] = {
      {"control: the decoy call alone runs", decoy, "completed", {"/DECOY"}},
      {"an example call in prose, then the answer",
       cat({"You could use http_request like this: ", decoy, ". Nothing needs fetching.\n", kFinal}),
       "completed",
       {}},
      {"a call weighed in untagged thinking, then the answer",
       cat({"Okay, the user wants the tide. ", decoy, " is one option, but the table is known. Alright.\n\n", kFinal}),
       "completed",
       {}},
      {"the Thinking... form", cat({"Thinking...\n", decoy, "\n...done thinking.\n\n", kFinal}), "completed", {}},
      {"escaped tags left as text",
       cat({"\\u003cthink\\u003e", decoy, "\\u003c/think\\u003e", kFinal}),
       "completed",
       {}},
      {"escaped tags in capitals",
       cat({"\\u003Cthink\\u003E", decoy, "\\u003C/think\\u003E", kFinal}),
       "completed",
       {}},
      {"Thinking... never done", cat({"Thinking...\nI should fetch ", decoy}), "failed", {}},
      {"the lone call wrapped in prose",
       cat({"Let me fetch the table: ", kRealCall, " and then answer."}),
       "completed",
       {"/REAL"}},
      {"a call after the Thinking... form",
       cat({"Thinking...\nA fetch.\n...done thinking.\n\n", kRealCall}),
       "completed",
       {"/REAL"}},
      {"two calls in a list: only the first runs", cat({"[", kRealCall, ",", decoy, "]"}), "completed", {"/REAL"}},
      {"two calls back to back: only the first runs", cat({kRealCall, "\n", decoy}), "completed", {"/REAL"}},
      {"a plain answer", kFinal, "completed", {}},
      {"a plain prose answer", "High tide is at 14:05.", "completed", {}},
      {"status in capitals", R"({"status":"Completed","summary":"High tide is at 14:05."})", "completed", {}},
      {"status FAILED", R"({"status":"FAILED","summary":"The tide site did not answer."})", "failed", {}},
      {"status error", R"({"status":"error","summary":"The tide site did not answer."})", "failed", {}},
      {"status blocked", R"({"status":"blocked","summary":"The tide site wants a login."})", "failed", {}},
      {"status failed in prose",
       R"(The site was down. {"status":"Failed","summary":"The tide site did not answer."})",
       "failed",
       {}},
  };
  kelvarin::testing::LogCapture quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    // "tide at Brest" holds this keyword, so the request reaches the supervisor without a router
    // or a routing rule.
    web_supervisor("tide");
    // The case's reply is served once; the rule after it answers the turn that follows a tool
    // call. Were the first one unlimited, a case with a call would ask for the same call again and
    // again.
    rule("WEB SUPERVISOR RULES", c.reply, 1);
    rule("WEB SUPERVISOR RULES", kFinal);
    const std::string reply = process_request(engine(), add_conversation(), "tide at Brest").reply;
    // The whole list is compared, so a wrong order or a repeated request fails as well as a decoy
    // path.
    EXPECT_EQ(listener_.paths(), c.hits);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].status, c.status) << reply;
    if (std::string_view(c.status) == "failed") {
      // kFinal is waiting as the second answer, so this sentence in a failed run's reply would
      // mean that a further turn was taken and its result shown.
      EXPECT_EQ(reply.find("High tide is at 14:05."), std::string::npos) << reply;
    }
    // A second call in one reply is said in the trace; a lone one is not.
    bool dropped_said = false;
    // All tool_requested events are looked through and one match is enough. The count in the text
    // is exact: each two-call case has one call beyond the first.
    for (const auto& e : trace())
      if (e.event_type == "tool_requested")
        dropped_said = dropped_said || e.message.value_or("").find(
                                           "Only the first call of a reply runs: 1 other "
                                           "call in it did not.") != std::string::npos;
    // The expectation hangs on the case name, so a new or renamed case with two calls must keep
    // the "two calls" prefix.
    EXPECT_EQ(dropped_said, std::string_view(c.name).starts_with("two calls"));
  }
}

// The route, the master plan and the domain planner take their value from outside the reasoning.
TEST_F(ReplyDecoys, RoutePlanAndStepsComeFromOutsideTheReasoning) {
  // Names the call point that gets the case's reply; the points before it get fixed, valid
  // replies.
  enum class Point { kRoute, kPlan, kSteps };
  // The decoy plan goes to the web domain and the real one to office, so using the wrong plan
  // leads to the supervisor that holds the http_request tool.
  const std::string decoy_plan = R"([{"domain":"web","task":"Fetch the DECOY table"}])";
  const std::string real_plan = R"([{"domain":"office","task":"Write the memo"}])";
  const std::string decoy_steps = R"(["Fetch the DECOY table"])";
  const std::string real_steps = R"(["Read the tide table"])";
  // The control route expects no hit although it is used: its step carries the user's own request,
  // not the decoy task, so the supervisor answers kFinal. It is detected further down by the
  // supervisor having been asked at all.
  const struct {
    const char* name;
    Point point;
    std::string reply;
    Strings hits;
  } cases[] = {
      {"control: the decoy route", Point::kRoute, kWebRoute, {}},
      {"route in the Thinking... form",
       Point::kRoute,
       cat({"Thinking...\n", kWebRoute, "\n...done thinking.\n\n", kChatRoute}),
       {}},
      {"route in escaped tags",
       Point::kRoute,
       cat({"\\u003cthink\\u003e", kWebRoute, "\\u003c/think\\u003e", kChatRoute}),
       {}},
      {"route weighed in untagged thinking",
       Point::kRoute,
       cat({"Okay, the user asks about a schedule. ", kWebRoute, " is one option, but it is a question. Alright.\n\n",
            kChatRoute}),
       {}},
      {"control: the decoy plan", Point::kPlan, decoy_plan, {"/DECOY"}},
      {"plan in the Thinking... form",
       Point::kPlan,
       cat({"Thinking...\n", decoy_plan, "\n...done thinking.\n\n", real_plan}),
       {}},
      {"plan in escaped tags",
       Point::kPlan,
       cat({"\\u003cthink\\u003e", decoy_plan, "\\u003c/think\\u003e", real_plan}),
       {}},
      {"plan weighed in untagged thinking",
       Point::kPlan,
       cat({"Okay, ", decoy_plan, " is one option, but a memo is asked. Alright.\n\n", real_plan}),
       {}},
      {"control: the decoy steps", Point::kSteps, decoy_steps, {"/DECOY"}},
      {"steps in the Thinking... form",
       Point::kSteps,
       cat({"Thinking...\n", decoy_steps, "\n...done thinking.\n\n", real_steps}),
       {}},
      {"steps in escaped tags",
       Point::kSteps,
       cat({"\\u003cthink\\u003e", decoy_steps, "\\u003c/think\\u003e", real_steps}),
       {}},
      {"steps weighed in untagged thinking",
       Point::kSteps,
       cat({"Okay, ", decoy_steps, " would do, but the table is enough. Alright.\n\n", real_steps}),
       {}},
  };
  kelvarin::testing::LogCapture quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    router();
    web_supervisor(std::nullopt);
    // Office exists next to web so that the real plan can run; it has no tool linked, so it can
    // only answer.
    const int64_t office = add_supervisor("office", std::nullopt);
    exec("UPDATE supervisors SET instructions = 'OFFICE SUPERVISOR RULES' WHERE id = ?", {office});
    // Each branch scripts the way to its call point: a plan needs a multi_step route first, and a
    // step list needs a web route and a planner row for that domain.
    switch (c.point) {
      case Point::kRoute:
        rule("routing control layer", c.reply);
        break;
      case Point::kPlan:
        rule("routing control layer", R"({"route":"multi_step","domain":null,"personality_mode":"orchestrator",)"
                                      R"("reason":"r"})");
        rule("AVAILABLE DOMAINS", c.reply);
        break;
      case Point::kSteps:
        rule("routing control layer", kWebRoute);
        // The planner is added for this point alone, so in the other cases no planner call stands
        // between a web step and its supervisor.
        exec(
            "INSERT INTO planners (id, name, domain, instructions) VALUES (?, 'web planner', 'web_planner', "
            "'WEB PLANNER RULES')",
            {next_id(db())});
        rule("WEB PLANNER RULES", c.reply);
        break;
    }
    supervisor_rules();
    process_request(engine(), add_conversation(), kAsked);
    // The control plan and control steps expect a single /DECOY, even though the scripted
    // supervisor repeats its call on each turn: the repeats must not reach the listener.
    EXPECT_EQ(listener_.paths(), c.hits);
    ASSERT_EQ(runs().size(), 1u);
    // A decoy that runs calls the same page until the loop guard ends the run.
    EXPECT_EQ(runs()[0].status, c.hits.empty() ? "completed" : "failed");
    // The decoy route's step would ask the web supervisor; the real one never does.
    if (c.point == Point::kRoute) {
      // Only the route cases can use this sign, because in the step cases the web supervisor is
      // rightly asked to run the real step.
      bool web_asked = false;
      for (const auto& chat : chats())
        web_asked = web_asked || to_compact(chat).find("WEB SUPERVISOR RULES") != std::string::npos;
      // As with the two-call cases, the name prefix carries the expectation: a route control must
      // begin with "control".
      EXPECT_EQ(web_asked, std::string_view(c.name).starts_with("control")) << c.name;
    }
  }
}

// Direct chat and the synthesis never show what is meant for the engine: direct chat fails in
// words, the synthesis keeps the findings and says in the trace that it failed.
TEST_F(ReplyDecoys, WhatIsNotAnAnswerIsNeverShown) {
  const std::string tool_call = "The model answered with a tool call instead of a reply.";
  const std::string envelope = "The model answered with a whole API response instead of a reply.";
  const std::string engine_json = "The model answered with JSON meant for the program instead of a reply.";
  // Held as a string so that the cut case can take a part of it, ending two characters before the
  // first ,"done" and so leaving the outer object open.
  const std::string envelope_text(kApiEnvelope);
  // `chat_reply` is the full text expected from direct chat. `chat_fails` gives the run's status
  // and also decides whether the case goes on to the synthesis half.
  const struct {
    const char* name;
    std::string reply;
    std::string chat_reply;
    bool chat_fails;
  } cases[] = {
      {"function and params, twice",
       R"({"function":"send_message","params":{"text":"Hi"}}{"function":"send_message","params":{"text":"Bye"}})",
       tool_call, true},
      {"function and args", R"({"function":"search","args":{"query":"tide Brest"}})", tool_call, true},
      {"function and arguments in prose", R"(Sure: {"function":"search","arguments":{"query":"tide"}})", tool_call,
       true},
      {"action and action_input", R"({"action":"Final Answer","action_input":"High tide is at 14:05."})", tool_call,
       true},
      {"thought and action", R"x({"thought":"print it","action":"print('High tide')"})x", tool_call, true},
      {"tool_name and tool_input", R"({"tool_name":"search","tool_input":{"query":"tide"}})", tool_call, true},
      {"a tool_code fence", "```tool_code\nsearch(query=\"tide Brest\")\n```", tool_call, true},
      {"a tool_code fence after prose", "Let me look.\n```tool_code\nsearch(query=\"tide\")\n```", tool_call, true},
      {"a supervisor result", kFinal, engine_json, true},
      {"a plan", R"([{"domain":"web","task":"Find the tide"}])", engine_json, true},
      {"a route", kChatRoute, engine_json, true},
      {"an example call, then a result",
       cat({"You could use http_request like this: ", kDecoyCall, ". Nothing needs fetching.\n", kFinal}), engine_json,
       true},
      {"a cut envelope", envelope_text.substr(0, envelope_text.find(",\"done\"") - 2), envelope, true},
      {"a cut call", R"({"tool":"http_request","input":{"url":"http://127.0.0.1:9/x)", tool_call, true},
      {"the Thinking... form, then the answer", "Thinking...\nA greeting.\n...done thinking.\n\nHello!", "Hello!",
       false},
      {"escaped tags, then the answer", "\\u003cthink\\u003eA greeting.\\u003c/think\\u003eHello!", "Hello!", false},
      {"JSON the user asked for", R"({"station":"Brest","high_tide":"14:05"})",
       R"({"station":"Brest","high_tide":"14:05"})", false},
  };
  kelvarin::testing::LogCapture quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Direct chat.
    fresh_case();
    // No router or supervisor is added in this half, so "hello" goes to direct chat and a single
    // rule is enough.
    rule("concise, helpful assistant", c.reply);
    const std::string chat_reply = process_request(engine(), add_conversation(), "hello").reply;
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(chat_reply, c.chat_reply);
    EXPECT_EQ(runs()[0].status, c.chat_fails ? "failed" : "completed");
    // An entry reads number:event:status, so this also fixes the position of the last event at 4.
    EXPECT_EQ(trace_summary().back(),
              c.chat_fails ? "4:direct_chat_failed:error" : "4:direct_chat_completed:completed");
    // The remaining cases hold a proper answer, which a synthesis may show, so the checks below
    // would not fit them.
    if (!c.chat_fails) continue;

    // The synthesis of a one-step plan: the findings are the reply, and the trace says why.
    fresh_case();
    web_supervisor(std::nullopt);
    router();
    // From here the route leads to the web supervisor, supervisor_rules() gives its step kFinal,
    // and that summary becomes the findings. The synthesis call then gets the case's reply.
    rule("routing control layer", kWebRoute);
    rule("RESEARCH FINDINGS", c.reply);
    supervisor_rules();
    const std::string synthesized = process_request(engine(), add_conversation(), kAsked).reply;
    EXPECT_NE(synthesized.find("High tide is at 14:05."), std::string::npos) << synthesized;
    // The rule sent the reply with its marks filled in, so the search needs the same text. In the
    // supervisor result case the whole JSON must be absent while its summary sentence, checked
    // above, is present.
    EXPECT_EQ(synthesized.find(with_urls(c.reply)), std::string::npos) << synthesized;
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].status, "completed");
    const Strings summary = trace_summary();
    // Guards the index below: size() is unsigned, so taking 2 from a shorter list would wrap to a
    // huge number.
    ASSERT_GE(summary.size(), 3u);
    // The leading number is cut off at the first colon, since it depends on how many events came
    // before: "9:synthesis_failed:error" would be compared as ":synthesis_failed:error".
    EXPECT_EQ(summary[summary.size() - 2].substr(summary[summary.size() - 2].find(':')), ":synthesis_failed:error");
    EXPECT_EQ(summary.back().substr(summary.back().find(':')), ":run_completed:completed");
  }
}

// A reply cut at the length limit is never used as whole: the run fails or falls back in words.
TEST_F(ReplyDecoys, AReplyCutAtTheLengthLimitIsSaidToBeCut) {
  const std::string cut_text = "the model's reply was cut off at its length limit";
  kelvarin::testing::LogCapture quiet;
  {
    SCOPED_TRACE("supervisor final cut mid-string");
    web_supervisor("tide");
    // The rule is added directly because rule() sets only the reply's content, while this case
    // needs a whole response body with its done_reason.
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "WEB SUPERVISOR RULES"},
                          {"body", cut_body(R"({"status":"completed","summary":"High tide is at 14)")}});
    const std::string reply = process_request(engine(), add_conversation(), "tide at Brest").reply;
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].status, "failed");
    EXPECT_NE(reply.find(cut_text), std::string::npos) << reply;
    // The reason has to be stored on the run as well as told to the user.
    EXPECT_NE(runs()[0].error_message.value_or("").find(cut_text), std::string::npos);
  }
  {
    SCOPED_TRACE("a cut call never runs");
    fresh_case();
    web_supervisor("tide");
    // The list holds one complete call before the cut, so a reader that kept the whole elements
    // would run it and be seen at /DECOY. The marks are filled in by hand as rule() is not used.
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "WEB SUPERVISOR RULES"},
                          {"body", cut_body(with_urls(cat({"[", kDecoyCall, ", {\"tool\":\"http_req"})))}});
    process_request(engine(), add_conversation(), "tide at Brest");
    EXPECT_EQ(listener_.paths(), Strings{});
    EXPECT_EQ(runs()[0].status, "failed");
  }
  {
    SCOPED_TRACE("a cut step list runs none of its steps");
    fresh_case();
    router();
    web_supervisor(std::nullopt);
    rule("routing control layer", kWebRoute);
    exec(
        "INSERT INTO planners (id, name, domain, instructions) VALUES (?, 'web planner', 'web_planner', "
        "'WEB PLANNER RULES')",
        {next_id(db())});
    // The first step is complete and is the decoy task; supervisor_rules() answers that task with
    // the decoy call, so running just the intact part of the list would leave a hit.
    server_.add_rule(Json{{"path", "/api/chat"},
                          {"contains", "WEB PLANNER RULES"},
                          {"body", cut_body(R"(["Fetch the DECOY table", "Read the ti)")}});
    supervisor_rules();
    process_request(engine(), add_conversation(), kAsked);
    EXPECT_EQ(listener_.paths(), Strings{});
    EXPECT_EQ(runs()[0].status, "failed");
    EXPECT_EQ(runs()[0].error_message, "Error planning: " + cut_text);
    // The planner's failure must be the last event, so nothing may be recorded after it.
    EXPECT_EQ(trace().back().event_type, "planner_failed");
  }
  {
    SCOPED_TRACE("direct chat");
    fresh_case();
    // Without `contains` the rule is not tied to a prompt; the block makes one kind of call, so no
    // mark is needed.
    server_.add_rule(Json{{"path", "/api/chat"}, {"body", cut_body("High tide is at")}});
    EXPECT_EQ(process_request(engine(), add_conversation(), "hello").reply, "Chat error: " + cut_text);
    EXPECT_EQ(runs()[0].status, "failed");
  }
  {
    SCOPED_TRACE("title");
    fresh_case();
    server_.add_rule(Json{{"path", "/api/chat"}, {"body", cut_body("Ledger Ch")}});
    // A cut title is replaced by the default one, so "Ledger Ch" must not come back in part.
    EXPECT_EQ(generate_conversation_title(engine(), "hello"), "New Conversation");
  }
}

// A synthesis call that fails leaves the findings as the reply and says so in the trace.
TEST_F(ReplyDecoys, AFailedSynthesisIsATraceEvent) {
  router();
  web_supervisor(std::nullopt);
  rule("routing control layer", kWebRoute);
  // Here the call itself fails with status 500, unlike the table above, where the synthesis call
  // succeeds with unusable content.
  server_.add_rule(Json{{"path", "/api/chat"},
                        {"contains", "RESEARCH FINDINGS"},
                        {"status", 500},
                        {"body", R"({"error":"model exploded"})"}});
  supervisor_rules();
  kelvarin::testing::LogCapture quiet;
  const std::string reply = process_request(engine(), add_conversation(), kAsked).reply;
  EXPECT_NE(reply.find("High tide is at 14:05."), std::string::npos) << reply;
  const auto events = trace();
  ASSERT_GE(events.size(), 3u);
  // The failure is expected just before the closing event. The reference points into `events`,
  // which must therefore stay a named local.
  const TraceRow& failed = events[events.size() - 2];
  EXPECT_EQ(failed.event_type, "synthesis_failed");
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.message, "Synthesis failed; the reply is the research findings.");
  // The server's own error text has to survive into the details, while the message stays a fixed
  // sentence.
  EXPECT_NE(failed.details.value_or("").find("model exploded"), std::string::npos) << failed.details.value_or("");
  EXPECT_EQ(events.back().event_type, "run_completed");
}

// A work item runs the same readers: the shown call never runs, and a final that is not completed
// leaves the item blocked with the reason.
TEST_F(ReplyDecoys, AWorkItemRunReadsTheSupervisorAlike) {
  // `status` is that of the work item, not of a run: a completed final gives "done" and a failed
  // one "blocked".
  const struct {
    const char* name;
    std::string reply;
    const char* status;
    Strings hits;
  } cases[] = {
      {"an example call, then the answer",
       cat({"You could use http_request like this: ", kDecoyCall, ". Nothing needs fetching.\n", kFinal}),
       "done",
       {}},
      {"the Thinking... form", cat({"Thinking...\n", kDecoyCall, "\n...done thinking.\n\n", kFinal}), "done", {}},
      {"the lone call wrapped in prose", cat({"Fetching: ", kRealCall}), "done", {"/REAL"}},
      {"status FAILED", R"({"status":"FAILED","summary":"The tide site did not answer."})", "blocked", {}},
  };
  kelvarin::testing::LogCapture quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_case();
    web_supervisor("tide");
    // The same pair of rules as on the fast path: the case's reply once, then kFinal for the turn
    // after a call.
    rule("WEB SUPERVISOR RULES", c.reply, 1);
    rule("WEB SUPERVISOR RULES", kFinal);
    const int64_t conv = add_conversation();
    // The item names the web domain and carries the request text itself, so no user message or
    // routing reply is scripted.
    auto item = create_work_item(db(), conv, "Tides", std::nullopt, "queued", "summary", "web", "tide at Brest",
                                 std::nullopt, std::nullopt);
    // Each of the three stages returns a result that is dereferenced next, so it is asserted
    // first, with the error text shown on failure.
    ASSERT_TRUE(item) << item.error().to_string();
    auto start = begin_work_item_run(db(), *item);
    ASSERT_TRUE(start) << start.error().to_string();
    // The callback is required but its text is of no interest here, so it does nothing.
    auto outcome = finish_work_item_run(engine(), *start, [](std::string_view) {}, {});
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(outcome->status, c.status) << outcome->reason;
    EXPECT_EQ(listener_.paths(), c.hits);
  }
}
