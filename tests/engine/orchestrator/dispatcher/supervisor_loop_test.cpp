// The supervisor's tool loop end to end: fake model server, real database, scripted tools. Each
// case checks the result, what the model was told and the exact trace written.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/orchestrator/dispatcher/dispatch_fixture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

namespace {

// The structured reply that ends a run. Tests that are about something earlier in the loop script
// it last and recognise it by its summary, "All done.".
constexpr const char* kFinal =
    R"({"status":"completed","summary":"All done.","evidence":["checked"],"artifacts":[],"verified":true})";

}  // namespace

// The shortest run: one model reply, no tools. It pins the whole first prompt, both trace rows and
// the state of the sequence counter, which the later tests build on.
TEST_F(DispatchTest, FinalAnswerEndsTheRun) {
  add_supervisor("chat", {}, /*hide_evidence=*/true, "custom:model");
  script({kFinal});
  auto result = run("chat", "Say hi", "Greet the user");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "completed");
  EXPECT_EQ(result->summary, "All done.");
  EXPECT_EQ(result->evidence, Strings{"checked"});
  EXPECT_TRUE(result->verified);
  EXPECT_TRUE(result->hide_evidence);

  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].sequence, 1);
  EXPECT_EQ(ev[0].type, "supervisor_started");
  EXPECT_EQ(ev[0].status, "running");
  EXPECT_EQ(ev[0].model, "custom:model");
  EXPECT_EQ(ev[0].message, "Supervisor 'chat supervisor' starting for domain 'chat'.");
  EXPECT_EQ(ev[1].type, "supervisor_iteration");
  // The start event carries the model configured for the supervisor, while the iteration event
  // names the one really asked. The request body checked below must name the same model as the
  // iteration.
  EXPECT_EQ(ev[1].model, "qwen2.5:7b-instruct");
  EXPECT_EQ(ev[1].message, "Supervisor iteration 1");
  // The counter holds the next free number, not the last one used: it starts at 1, the two events
  // took 1 and 2, so 3 is left.
  EXPECT_EQ(sequence_, 3);
  EXPECT_EQ(rows("SELECT DISTINCT domain, step_text FROM execution_events"),
            (std::vector<Strings>{{"chat", "Greet the user"}}));

  auto bodies = server_.chat_requests();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["model"], "qwen2.5:7b-instruct");
  EXPECT_EQ(bodies[0]["messages"][0]["content"], "You supervise chat.");
  EXPECT_EQ(bodies[0]["messages"].size(), 2u);
  // Compared in full, so the empty context block and every blank line count. Later tests check
  // only the end or a part of a prompt, where the tool results and the next instruction are.
  EXPECT_EQ(prompts()[0],
            "GOAL: Say hi\nTASK: Greet the user\n\nCONTEXT:\n\n\nPROGRESS:\nFast-path execution start.\n\nCOMMAND: "
            "Execute the task using tools if necessary. Final answers must use the structured JSON result schema.");
}

TEST_F(DispatchTest, ProseAndFencedAnswersAreKept) {
  add_supervisor("chat", {});
  // Two runs share this script, one reply each. Text that holds no JSON becomes the summary itself
  // and counts as completed; a fenced object is unwrapped and its own summary is taken.
  script({"Hello there, how can I help?", "```json\n{\"summary\":\"Fenced.\",\"evidence\":[]}\n```"});
  auto prose = run("chat", "hello");
  ASSERT_TRUE(prose);
  EXPECT_EQ(prose->status, "completed");
  EXPECT_EQ(prose->summary, "Hello there, how can I help?");
  auto fenced = run("chat", "hello");
  ASSERT_TRUE(fenced);
  EXPECT_EQ(fenced->summary, "Fenced.");
}

// The way small models write: reasoning, prose, a fence, junk after, the call twice. A tool call
// found so is run, and the reasoning never reaches the answer.
TEST_F(DispatchTest, WrappedRepliesAreReadAndTheirToolCallsRun) {
  add_supervisor("chat", {{"notes"}});
  tools_.answer("notes", "saved");
  const std::string done = R"({"status":"completed","summary":"Saved.","evidence":[]})";
  // Four ways of wrapping the same call. The first puts a bracketed tool name inside the
  // reasoning, and the third writes the call twice, which must still run the tool only once.
  const std::string wrapped_calls[] = {
      "<think>I need [notes] here.</think>\n{\"tool\":\"notes\",\"input\":\"x\"}",
      "Sure, I'll save it:\n```json\n{\"tool\":\"notes\",\"input\":\"x\"}\n```\nLet me know.",
      "{\"tool\":\"notes\",\"input\":\"x\"}\n{\"tool\":\"notes\",\"input\":\"x\"}",
      "{\"tool\":\"notes\",\"input\":\"x\"}<|im_end|>",
  };
  for (const auto& call : wrapped_calls) {
    SCOPED_TRACE(call);
    // Rules from the round before must not answer this one. The recorded tool calls are not reset,
    // so each round counts from its own starting size.
    server_.clear_rules();
    // The final answer is wrapped in reasoning as well, so the exact match on "Saved." also shows
    // that none of it leaks into the summary.
    script({call, "<think>It worked.</think>\n" + done});
    const size_t before = tools_.calls().size();
    auto result = run("chat", "save a note");
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(tools_.calls().size() - before, 1u);
    EXPECT_EQ(result->status, "completed");
    EXPECT_EQ(result->summary, "Saved.");
  }
  // a failure said in pretty-printed JSON with a sentence after it fails the step
  server_.clear_rules();
  // If the object were not found here, the reply would pass for prose, and prose ends a run as
  // completed, turning a reported failure into a success.
  script({"{\n  \"status\": \"failed\",\n  \"summary\": \"The app is not installed.\"\n}\nSorry about that."});
  auto failed = run("chat", "save a note");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, "failed");
  EXPECT_EQ(failed->summary, "The app is not installed.");
}

TEST_F(DispatchTest, ChartFromTheChartingToolEndsTheRun) {
  add_supervisor("chat", {{"charting"}});
  // This output is what ends the run: the result is built from the tool's answer and keeps it
  // whole as the raw response. No second reply is scripted, and the single chat request at the end
  // confirms that the model is not asked again.
  tools_.answer("charting", "---CHART_SVG---\n<svg></svg>");
  script({R"({"tool":"charting","input":{"chart_type":"bar","title":"T","labels":["a"],"data":[1]}})"});
  auto result = run("chat", "chart it");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->status, "completed");
  EXPECT_EQ(result->summary, "Generated a chart artifact.");
  EXPECT_EQ(result->evidence, Strings{"Charting tool completed successfully."});
  EXPECT_EQ(result->artifacts, Strings{"chart"});
  EXPECT_EQ(result->raw_response, "---CHART_SVG---\n<svg></svg>");
  EXPECT_EQ(event_types(), (Strings{"supervisor_started:running", "supervisor_iteration:running",
                                    "tool_requested:running", "tool_completed:completed"}));
  auto ev = events();
  // The trace keeps the input's keys in the order the model wrote them, not sorted.
  EXPECT_EQ(ev[2].details, R"({"chart_type":"bar","title":"T","labels":["a"],"data":[1]})");
  EXPECT_EQ(ev[2].message, "Supervisor requested tool execution.");
  EXPECT_EQ(ev[3].message, "Tool finished execution.");
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

// A chart drawn by the model in its own reply is refused. The first two attempts are answered with
// an instruction to call the tool, and the third ends the run as failed. Fenced HTML counts as an
// attempt just like bare SVG.
TEST_F(DispatchTest, ManualChartsAreSentBackThenFail) {
  add_supervisor("chat", {{"charting"}});
  script({"<svg><rect/></svg>", "<svg>again</svg>", "```html\n<div/>\n```"});
  auto result = run("chat", "draw a chart");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, "failed");
  EXPECT_EQ(result->summary, "Chart generation failed.");
  EXPECT_EQ(result->error, "Model wrote manual SVG instead of using the charting tool.");
  auto p = prompts();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(p[1].ends_with("}}]\n\nCall the charting tool NOW with the correct data."));
}

// A failing tool does not fail the run. Its error text goes into the next prompt, the trace marks
// the call failed, and the model can still finish with a good answer.
TEST_F(DispatchTest, ToolErrorIsFedBackAndMarkedFailed) {
  add_supervisor("web", {{"http_request"}});
  tools_.on("http_request", [](const Json&, std::stop_token) -> ToolResult<std::string> {
    return tool_fail(ToolError::execution_failed("http_request", "boom"));
  });
  // The input is a string that itself contains JSON. The tool and the trace get the parsed object,
  // while the prompt quotes the string as the model sent it, with its escapes.
  script({R"({"tool":"http_request","input":"{\"url\":\"https://x.example\"}"})", kFinal});
  auto result = run("web", "fetch it");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary, "All done.");
  auto p = prompts();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(
      p[1].ends_with("\n\n[RESULT for 'http_request' (\"{\\\"url\\\":\\\"https://x.example\\\"}\"):\nTool error: "
                     "Tool 'http_request' failed: boom]\n\nNext: Call another tool (JSON) or provide your "
                     "final answer using the structured JSON result schema."))
      << p[1];
  auto ev = events();
  ASSERT_EQ(ev.size(), 5u);
  // A supervisor without a model: the iteration names the resolved model, the loop's events none.
  EXPECT_EQ(ev[1].model, "qwen2.5:7b-instruct");
  EXPECT_EQ(ev[2].type, "tool_requested");
  EXPECT_EQ(ev[2].model, "");
  EXPECT_EQ(ev[2].details, R"({"url":"https://x.example"})");
  EXPECT_EQ(ev[3].type, "tool_completed");
  EXPECT_EQ(ev[3].status, "failed");
  EXPECT_EQ(ev[3].details, "Tool error: Tool 'http_request' failed: boom");
  EXPECT_EQ(tools_.calls()[0].input, R"({"url":"https://x.example"})");
}

TEST_F(DispatchTest, TimedOutToolIsStoppedAndReported) {
  add_supervisor("web", {{"stealth_browse"}});
  set("tool_timeout_ms", "50");
  // The tool holds references to this test's locals, so it must have finished before the test
  // returns. Reading the flag straight after the run also requires that the tool saw its stop by
  // then.
  std::atomic<bool> saw_stop{false};
  tools_.on("stealth_browse", [&](const Json&, std::stop_token stop) -> ToolResult<std::string> {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so only a stop request ends this wait. If the timeout did not
    // signal the token, the test would hang instead of failing.
    cv.wait(lock, stop, [] { return false; });  // runs until it is stopped
    saw_stop = stop.stop_requested();
    return tool_fail(ToolError::execution_failed("stealth_browse", "killed"));
  });
  script({R"({"tool":"stealth_browse","input":{"url":"https://slow.example"}})", kFinal});
  auto result = run("web", "read the page");
  ASSERT_TRUE(result);
  EXPECT_TRUE(saw_stop);
  auto ev = events();
  EXPECT_EQ(ev[3].status, "failed");
  // The timeout text replaces the tool's own error: "killed" must not show up here.
  EXPECT_EQ(ev[3].details, "Tool error: 'stealth_browse' timed out after 50 ms.");
}

TEST_F(DispatchTest, MissingToolAndGuardrail) {
  // The third field lists the keywords that unlock the tool. The query "tell me a joke" contains
  // neither "weather" nor "forecast", so the call is blocked.
  add_supervisor("web", {{"weather", "standard", "weather, forecast"}});
  script({R"({"tool":"ghost"})", R"({"tool":"weather","input":{"city":"Oslo"}})", kFinal});
  auto result = run("web", "tell me a joke");
  ASSERT_TRUE(result);
  EXPECT_TRUE(tools_.calls().empty());
  // Neither call reaches a tool, so there is no tool_requested event. An unknown tool goes
  // straight to a failed completion, and a blocked one leaves only the intercept.
  EXPECT_EQ(event_types(),
            (Strings{"supervisor_started:running", "supervisor_iteration:running", "tool_completed:failed",
                     "supervisor_iteration:running", "guardrail_intercept:blocked", "supervisor_iteration:running"}));
  auto p = prompts();
  // The call to 'ghost' had no input at all, which the prompt shows as null.
  EXPECT_NE(p[1].find("[RESULT for 'ghost' (null):\nTool 'ghost' not found.]"), std::string::npos);
  EXPECT_TRUE(
      p[2].ends_with("[GUARDRAIL INTERCEPT: Tool 'weather' requires specific intent keywords [weather, "
                     "forecast], but the current request does not match.]\n\nNext: Explain to the user why this "
                     "specific tool/intent is needed, or choose an alternate strategy."));
}

TEST_F(DispatchTest, ThreeIdenticalCallsStopTheRun) {
  // The second tool is never called. It is there so that the warning has an alternative to
  // suggest.
  add_supervisor("web", {{"http_request"}, {"stealth_browse"}});
  tools_.answer("http_request", "page");
  const std::string call = R"({"tool":"http_request","input":{"url":"https://a.example"}})";
  script({call, call, call});
  auto result = run("web", "find prices");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, "failed");
  EXPECT_EQ(result->summary, "Supervisor entered a repeated tool-call loop.");
  EXPECT_EQ(result->error, "Supervisor repeated the same tool call 'http_request' 3 times without making progress.");
  EXPECT_EQ(result->raw_response, call);
  // Only the first call runs. The second is answered with a warning in the prompt, and the third
  // ends the run.
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(event_types(),
            (Strings{"supervisor_started:running", "supervisor_iteration:running", "tool_requested:running",
                     "tool_completed:completed", "supervisor_iteration:running", "tool_loop_warning:warning",
                     "supervisor_iteration:running", "tool_loop_warning:error", "tool_loop_detected:error"}));
  // Calls are compared by tool name and input together, so the same tool with another input is not
  // a repeat.
  EXPECT_EQ(events()[5].details, R"(http_request::{"url":"https://a.example"})");
  EXPECT_NE(prompts()[2].find("Switch strategy now by using 'stealth_browse'"), std::string::npos);
}

TEST_F(DispatchTest, SpentBudget) {
  add_supervisor("web", {{"http_request"}});
  set("max_iterations", "2");
  set("max_iterations_hard_cap", "2");
  tools_.answer("http_request", "ok");
  // The inputs differ so that the repeat check stays out of the way, and the hard cap equals the
  // budget, which leaves no room for the extension that a new tool path would otherwise earn.
  script({R"({"tool":"http_request","input":{"n":1}})", R"({"tool":"http_request","input":{"n":2}})"});
  auto result = run("web", "loop");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, "failed");
  EXPECT_EQ(result->summary, "Supervisor stopped without a final result.");
  EXPECT_EQ(result->error,
            "Supervisor exhausted its persistence budget after 2 iterations without reaching a final response. Hard "
            "cap: 2.");
  EXPECT_EQ(server_.chat_requests().size(), 2u);
}

TEST_F(DispatchTest, NewToolPathExtendsTheBudget) {
  add_supervisor("web", {{"http_request"}});
  set("max_iterations", "1");
  tools_.answer("http_request", "ok");
  // With a budget of 1 the final answer could never be asked for. The first call is a new path and
  // raises the budget to 4, which lets the second iteration happen.
  script({R"({"tool":"http_request","input":{"n":1}})", kFinal});
  auto result = run("web", "go");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary, "All done.");
  auto ev = events();
  // The extension is written right after the iteration event, ahead of the tool's own events.
  EXPECT_EQ(ev[2].type, "supervisor_budget_extended");
  EXPECT_EQ(ev[2].details,
            "Progress detected through a new tool path. Extending supervisor budget from 1 to 4 iterations.");
}

// Unlike a failing tool, a failing model ends the run with an error instead of a result. The three
// cases share one server, so each rule is used up after one request and the shutdown comes last.
TEST_F(DispatchTest, ModelFailures) {
  add_supervisor("web", {});
  model_timeout_ = std::chrono::milliseconds(100);
  server_.add_rule(Json{{"path", "/api/chat"}, {"delay_ms", 1500}, {"content", "late"}, {"times", 1}});
  auto late = run("web", "x");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "Dynamic supervisor 'web supervisor' timed out after 100 ms.");

  // Raised again so that the next two cases fail for their own reasons and not through the short
  // timeout.
  model_timeout_ = std::chrono::milliseconds(30000);
  server_.add_rule(Json{{"path", "/api/chat"}, {"status", 500}, {"body", "{\"error\":\"bad weights\"}"}, {"times", 1}});
  auto broken = run("web", "x");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().to_string(),
            "Dynamic supervisor error for domain 'web': model server error (status 500): bad weights");

  server_.stop();
  auto down = run("web", "x");
  ASSERT_FALSE(down);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves out the server address that follows it.
  EXPECT_EQ(down.error().to_string().rfind("Model backend unavailable. Kelvarin could not reach Ollama on", 0), 0u);
}

TEST_F(DispatchTest, NoSupervisor) {
  auto result = run("nope", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "No supervisor found in DB for domain 'nope'.");
  // The lookup fails before anything is traced, so no sequence number is used either.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sequence_, 1);
}

TEST_F(DispatchTest, SetUpDatabaseFailuresEndTheRunWithTheirTexts) {
  add_supervisor("web", {{"http_request"}});
  ASSERT_TRUE(exec("ALTER TABLE supervisor_agents RENAME TO supervisor_agents_away"));
  auto agents = run("web", "x");
  ASSERT_FALSE(agents);
  EXPECT_EQ(agents.error().to_string().rfind("Error fetching supervisor agents: ", 0), 0u)
      << agents.error().to_string();

  // The agents table is still missing here, yet the error is now about the supervisor: that lookup
  // comes first and stops the run before the agents are read.
  ASSERT_TRUE(exec("ALTER TABLE supervisors RENAME TO supervisors_away"));
  auto lookup = run("web", "x");
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().to_string().rfind("Database error resolving supervisor: ", 0), 0u)
      << lookup.error().to_string();
  EXPECT_TRUE(server_.chat_requests().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sequence_, 1);
}

TEST_F(DispatchTest, WithoutRunIdNothingIsTracedAndTheCounterStays) {
  add_supervisor("web", {{"http_request"}});
  tools_.answer("http_request", "page");
  script({R"({"tool":"http_request","input":{"url":"https://a.example"}})", kFinal});
  // Built by hand rather than through the fixture's helper so that the run id stays unset. The
  // tool and the model work as usual; only the trace is skipped, and the counter passed in does
  // not move.
  SupervisorStep step;
  step.domain = "web";
  step.step_text = "read";
  step.query = "read the page";
  step.model_timeout = model_timeout_;
  dispatcher::DispatchServices services;
  services.execute_tool = tools_.executor();
  auto result = dispatcher::run_supervisor(*engine_, sequence_, step, services);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->summary, "All done.");
  EXPECT_EQ(tools_.calls().size(), 1u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM execution_events"), (std::vector<Strings>{{"0"}}));
  EXPECT_EQ(sequence_, 1);
}

TEST_F(DispatchTest, FailedTraceWritesUseUpTheirNumberAndTheRunGoesOn) {
  add_supervisor("web", {{"http_request"}});
  tools_.answer("http_request", "page");
  // Refuses just the iteration rows, so writes fail in the middle of a run while the other events
  // still get through.
  ASSERT_TRUE(
      exec("CREATE TRIGGER refuse_iterations BEFORE INSERT ON execution_events "
           "WHEN NEW.event_type = 'supervisor_iteration' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  script({R"({"tool":"http_request","input":{"url":"https://a.example"}})", kFinal});
  auto result = run("web", "read the page");
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->summary, "All done.");
  std::vector<Strings> written;
  for (const auto& e : events()) written.push_back({std::to_string(e.sequence), e.type});
  EXPECT_EQ(written,
            (std::vector<Strings>{{"1", "supervisor_started"}, {"3", "tool_requested"}, {"4", "tool_completed"}}));
  // Numbers 2 and 5 went to the two refused iteration events and are not handed out again. The
  // gaps in the trace show where a row was lost.
  EXPECT_EQ(sequence_, 6);
}

TEST_F(DispatchTest, CancelledRunStopsItsToolAndEnds) {
  add_supervisor("web", {{"stealth_browse"}});
  std::stop_source cancel;
  // Makes the cancel arrive while the tool is running and not before it. The promise can be set
  // only once, so a second run of the tool would throw.
  std::promise<void> tool_started;
  tools_.on("stealth_browse", [&](const Json&, std::stop_token stop) -> ToolResult<std::string> {
    tool_started.set_value();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    return tool_fail(ToolError::execution_failed("stealth_browse", "stopped"));
  });
  script({R"({"tool":"stealth_browse","input":{"url":"https://slow.example"}})", kFinal});
  // The run blocks this thread, so the stop has to come from another one.
  std::thread canceller([&] {
    tool_started.get_future().wait();
    cancel.request_stop();
  });
  SupervisorStep step;
  step.run_id = run_id_;
  step.domain = "web";
  step.step_text = "read";
  step.query = "read the page";
  dispatcher::DispatchServices services;
  services.execute_tool = tools_.executor();
  auto result = dispatcher::run_supervisor(*engine_, sequence_, step, services, cancel.get_token());
  // Joined before the first ASSERT, because a failed ASSERT returns from the test, and destroying
  // a thread that is still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Supervisor run for domain 'web' was stopped.");
  // The scripted final answer is never asked for: once stopped, the loop does not go back to the
  // model.
  EXPECT_EQ(server_.chat_requests().size(), 1u);
  // The call ends in the trace as the run does, never as completed.
  EXPECT_EQ(event_types().back(), "tool_completed:stopped");
}
