/*
 * Answers a plain desktop request with one os_tool call instead of a model turn. The entry point
 * picks the text to judge, turns down requests that join several actions, and runs the first
 * matching test's path, described by a PathSpec. The shared runner then asks the supervision gate,
 * spends an approval, counts the action, makes the call and turns the output into a
 * SupervisorResult, logging run events on the way. That order matters: no call may start before
 * the gate, the approval and the count have all gone through.
 */
#include "engine/orchestrator/dispatcher/native_fast_paths.h"

#include <functional>

#include "engine/orchestrator/dispatcher/computer_gate.h"
#include "engine/orchestrator/dispatcher/fast_path_intent.h"
#include "engine/orchestrator/dispatcher/fast_path_summaries.h"
#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "engine/orchestrator/dispatcher/result_parsing.h"
#include "engine/orchestrator/trace.h"
#include "engine/tools/os_tool/allowlist_refusal.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

namespace {

// Decides when "tool_started" is logged. With kAfterSuccess a call that fails leaves no such
// event; with kBeforeCall the event is there whatever the outcome.
enum class EventTiming { kAfterSuccess, kBeforeCall };

// The paths fill this by position, so reordering the members would mix up the two message strings
// without a compile error. Members with a default may be left off the end.
struct PathSpec {
  Json input;
  std::string start_message;
  std::string failure_prefix;
  EventTiming timing = EventTiming::kAfterSuccess;
  // Builds the result of a successful call from the output.
  std::function<SupervisorResult(const std::string& output, bool hide_evidence)> on_output;
  bool blocked_report = false;  // a "UIA_BLOCKED:" failure becomes a blocked result
};

// The step text is run.task even when the request was matched on run.goal.
void event(const FastPathRun& run, const char* type, const char* status, std::optional<std::string> message,
           std::optional<std::string> details) {
  EventFields fields;
  fields.domain = run.domain;
  fields.step_text = run.task;
  fields.tool_name = "os_tool";
  fields.message = std::move(message);
  fields.details = std::move(details);
  log_run_event(run.run_id, run.db, run.sequence, type, status, fields);
}

// Refusals, emergency stops and missed controls come back as a SupervisorResult value with status
// "blocked"; only an ordinary tool failure becomes an error, made of the path's prefix and the
// tool's message.
Result<SupervisorResult> run_path(const FastPathRun& run, const Tool& os_tool, const PathSpec& spec) {
  // The desktop action is supervised like any other: pause, stop, limit, time-out and approval hold.
  const ComputerGateOutcome gate = evaluate_computer_gate(run.db, run.domain, "os_tool", os_tool, spec.input);
  // One description serves both the evidence of a blocked result and the action record, so the two
  // name the action alike.
  const std::string description = gate.action_description.value_or(describe_computer_action("os_tool", spec.input));
  auto blocked = [&](const std::string& refusal) {
    event(run, "tool_blocked", "blocked", refusal, to_compact(spec.input));
    return blocked_result(refusal, {"Requested action: " + action_in_reply(description)}, refusal, "");
  };
  // The refusal is read without a check, so the gate must supply one whenever it does not allow
  // the action.
  if (!gate.allowed) {
    SupervisorResult held = blocked(*gate.refusal);
    if (gate.approval_requested) held.ends_run_as = "awaiting_approval";
    return held;
  }
  // The approval is spent before the action is counted or run, and nothing further down gives it
  // back, even if the call then fails.
  if (gate.uses_approval) {
    if (auto spent = spend_computer_approval(run.db, gate.approval_token); !spent)
      return blocked("Computer supervision could not use the approval (" + spent.error().to_string() +
                     "). Approve the action again in Computer Control.");
  }

  // Counted before it runs; an action that cannot be counted does not run.
  if (gate.counts_as_action)
    if (auto counted = record_computer_action(run.db, "os_tool", description); !counted)
      return blocked(uncounted_text(counted.error().to_string()));
  if (spec.timing == EventTiming::kBeforeCall)
    event(run, "tool_started", "running", spec.start_message, to_compact(spec.input));
  // The watch must exist before the call, because its token is what lets a stop reach the running
  // tool.
  EmergencyStopWatch watch(run.db, run.stop);
  auto outcome =
      run_tool_call(run.execute, os_tool, input_to_run("os_tool", spec.input, gate), std::nullopt, watch.token());
  // Tested before the outcome is looked at: once the stop has fired, even a finished call is
  // reported as stopped and its output is not used.
  if (watch.fired()) {
    SupervisorResult stopped = blocked(watch.fired_text());
    stopped.ends_run_as = "stopped";
    return stopped;
  }
  // The allowlist test comes first because it reads the raw error details; after it, only the
  // composed message is used. A refusal thus ends as blocked rather than under the path's failure
  // prefix.
  if (!outcome.result) {
    if (os_tool::is_allowlist_refusal(outcome.result.error().details)) return blocked(outcome.result.error().details);
    const std::string error_text = tool_error_message(outcome.result.error());
    // A message without the marker falls through to the plain failure below, so real faults of the
    // tool are not presented as a blocked control.
    if (spec.blocked_report) {
      if (auto report = strip_uia_blocked_prefix(error_text)) {
        auto miss = describe_uia_miss(*report);
        event(run, "tool_blocked", "blocked", miss.summary, *report);
        return blocked_result(miss.summary, miss.evidence, miss.error, *report);
      }
    }
    return fail(spec.failure_prefix + error_text);
  }
  const std::string& output = *outcome.result;
  SupervisorResult result = spec.on_output(output, run.hide_evidence);
  // Logged only once the output has been summarised, so this event directly precedes
  // "tool_completed".
  if (spec.timing == EventTiming::kAfterSuccess)
    event(run, "tool_started", "running", spec.start_message, to_compact(spec.input));
  event(run, "tool_completed", "completed", result.summary, output);
  return result;
}

SupervisorResult from_summary(FastPathSummary s, bool verified, bool hide_evidence, const std::string& output) {
  return completed_result(std::move(s.summary), std::move(s.evidence), std::move(s.artifacts), verified, hide_evidence,
                          output);
}

// Adapts a summary builder to PathSpec::on_output. The builder is captured by value because the
// returned function outlives this call. Results made here are always marked verified; a path whose
// output decides that needs its own function, as the UI Automation one has.
template <typename F>
std::function<SupervisorResult(const std::string&, bool)> summarised(F builder, bool keep_artifacts) {
  return [builder, keep_artifacts](const std::string& output, bool hide) {
    FastPathSummary s = builder(output);
    if (!keep_artifacts) s.artifacts.clear();
    return from_summary(std::move(s), true, hide, output);
  };
}

Json action_input(const char* action) { return Json{{"action", action}}; }

// The key differs by action: the file search takes the user's words under "query", the other
// callers use "input".
Json action_with(const std::string& action, const char* key, const std::string& value) {
  Json j = Json::object();
  j["action"] = action;
  j[key] = value;
  return j;
}

}  // namespace

// The added blanks let a joint match at either end of the request, while the blanks inside the
// joints keep them whole words: "open android settings" passes although it contains "and". A false
// answer only means that no fast path is taken.
bool asks_for_one_action(std::string_view request) {
  const std::string t = " " + text::to_lower(request) + " ";
  for (std::string_view joint : {" and ", " then ", ", then", " after that", " afterwards", "; ", " also ", " before ",
                                 " after ", " once ", " & "})
    if (text::contains(t, joint)) return false;
  return true;
}

// The pointer refers into the list, so it holds only while that vector is alive and unchanged.
const Tool* find_os_tool(const std::vector<Tool>& tools) {
  for (const auto& t : tools)
    if (t.name == "os_tool") return &t;
  return nullptr;
}

// The order of the tests settles requests that fit several of them. An empty optional means
// nothing was run, while a contained error means a path was taken and failed.
std::optional<Result<SupervisorResult>> try_native_fast_paths(const FastPathRun& run) {
  const Tool* os_tool = find_os_tool(run.tools);
  if (!os_tool) return std::nullopt;
  // The action asked for: the step when the run carries one, else the whole request. Only a
  // request for that one action is answered without the model; the rest of a request such as
  // "close the viewer and then take a screenshot" would be lost.
  const bool whole_request = run.task == kFastPathStepText || text::is_blank(run.task);
  // The fixed step text names no action, so it is swapped for the goal just as a blank task is.
  const std::string& goal = whole_request ? run.goal : run.task;
  if (!asks_for_one_action(goal)) return std::nullopt;
  // The tests take a goal and a task. The chosen text goes in as the goal and this stays empty, so
  // words from the text not chosen cannot trigger a path.
  const std::string task;
  const std::string& domain = run.domain;

  if (is_screenshot_request(goal, task, domain)) {
    return run_path(
        run, *os_tool,
        {action_input("screenshot"), "Using native screenshot capture fast path.",
         "Native screenshot capture failed: ", EventTiming::kAfterSuccess, summarised(screenshot_result, true)});
  }
  // Comes before the interaction test, so a request that fits both is only inspected and no
  // control is touched.
  if (is_accessibility_request(goal, task, domain)) {
    Json input = action_with("inspect_accessibility", "input", goal);
    return run_path(run, *os_tool,
                    {input, "Using native accessibility inspection fast path.",
                     "Native accessibility inspection failed: ", EventTiming::kBeforeCall,
                     summarised(summarize_accessibility, false)});
  }
  // The test also picks the action to run, so the input is built from its answer rather than from
  // a fixed name.
  if (auto action = is_uia_interaction_request(goal, task, domain)) {
    Json input = action_with(*action, "input", goal);
    PathSpec spec{input,
                  "Using native selector-based UI Automation fast path.",
                  "Native UI Automation interaction failed: ",
                  EventTiming::kBeforeCall,
                  [](const std::string& output, bool hide) {
                    // Here the tool's output decides whether the result is verified, unlike the
                    // other paths, where success alone is enough.
                    auto s = summarize_uia_interaction(output);
                    s.summary.artifacts.clear();
                    return from_summary(std::move(s.summary), s.verified, hide, output);
                  },
                  true};
    return run_path(run, *os_tool, spec);
  }
  if (is_app_launch_request(goal, task, domain)) {
    return run_path(run, *os_tool,
                    {action_with("launch", "input", goal), "Using native app launch fast path.",
                     "Native app launch failed: ", EventTiming::kAfterSuccess, summarised(launch_summary, false)});
  }
  if (is_process_list_request(goal, task, domain)) {
    return run_path(
        run, *os_tool,
        {action_input("list_processes"), "Using native running-process inspection fast path.",
         "Native process inspection failed: ", EventTiming::kAfterSuccess, summarised(summarize_process_list, false)});
  }
  // Besides the screenshot path, this is the one that keeps the artifacts its summary builder
  // found.
  if (is_file_search_request(goal, task, domain)) {
    return run_path(
        run, *os_tool,
        {action_with("find_files", "query", goal), "Using native local-file search fast path.",
         "Native file search failed: ", EventTiming::kAfterSuccess, summarised(summarize_file_search, true)});
  }
  if (is_browser_state_request(goal, task, domain)) {
    return run_path(
        run, *os_tool,
        {action_input("browser_state"), "Using native browser-state inspection fast path.",
         "Native browser inspection failed: ", EventTiming::kAfterSuccess, summarised(summarize_browser_state, false)});
  }
  return std::nullopt;
}

}  // namespace kelvarin::dispatcher
