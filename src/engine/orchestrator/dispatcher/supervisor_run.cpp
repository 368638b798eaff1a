/*
 * Runs one supervisor from its database row to a SupervisorResult. Set-up reads the row and its
 * tools, and a native fast path may answer before any model turn. Otherwise a text transcript
 * grows turn by turn: the model's reply is either the final answer or one tool call, which passes
 * the repeat guard, the gate and the intent check before it runs, and its result is appended for
 * the next turn. The caller's sequence counter is shared by the trace events. Cancellation and
 * model errors come back as errors, other endings mostly as results.
 */
#include "engine/orchestrator/dispatcher/supervisor_run.h"

#include <map>

#include <fmt/format.h>

#include "backend/desktop_acting.h"
#include "backend/models.h"
#include "backend/supervisors.h"
#include "engine/orchestrator/dispatcher/computer_gate.h"
#include "engine/orchestrator/dispatcher/debug_quote.h"
#include "engine/orchestrator/dispatcher/dispatch_event.h"
#include "engine/orchestrator/dispatcher/iteration_budget.h"
#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "engine/orchestrator/dispatcher/model_reply.h"
#include "engine/orchestrator/dispatcher/native_fast_paths.h"
#include "engine/orchestrator/dispatcher/result_parsing.h"
#include "engine/orchestrator/dispatcher/task_prompt.h"
#include "engine/orchestrator/dispatcher/tool_call_guards.h"
#include "engine/orchestrator/tool_intent.h"
#include "engine/orchestrator/trace.h"
#include "engine/tools/os_tool/allowlist_refusal.h"
#include "engine/tools/os_tool/input_delivery.h"
#include "engine/tools/reply_blocks.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin::dispatcher {

namespace {

// Matches the exact name. The pointer points into `tools`, so it holds only while that vector is
// neither changed nor destroyed.
const Tool* find_tool(const std::vector<Tool>& tools, const std::string& name) {
  for (const auto& t : tools)
    if (t.name == name) return &t;
  return nullptr;
}

// Only a drawn chart ends the loop; an asset path is not the charting tool's output.
bool is_chart_output(std::string_view text) {
  // The marker must be at the very start; a result with words before it goes back to the model as
  // ordinary text.
  return text.starts_with(kChartSvgMarker) || text.starts_with(kChartHtmlMarker);
}

// The loop's trace writer: every event carries the run's domain and the task.
class LoopTrace {
 public:
  // Keeps references only, so the handle, the step and the counter must outlive this object.
  LoopTrace(const DbHandle& db, const SupervisorStep& step, int64_t& sequence)
      : db_(db), step_(step), sequence_(sequence) {}

  void write(const char* type, const std::string& status, std::optional<std::string> tool,
             std::optional<std::string> model, std::optional<std::string> message, std::optional<std::string> details) {
    // A step without a run id is passed on as false and 0, so callers need no check of their own.
    log_dispatch_event(step_.run_id.has_value(), step_.run_id.value_or(0), db_, sequence_, type, status,
                       {.domain = step_.domain,
                        .step_text = step_.step_text,
                        .tool_name = std::move(tool),
                        .model = std::move(model),
                        .message = std::move(message),
                        .details = std::move(details)});
  }

 private:
  const DbHandle& db_;
  const SupervisorStep& step_;
  // The run's own counter, not a copy: these events and those written directly by the loop
  // continue one numbering.
  int64_t& sequence_;
};

// The model turn: the whole transcript as one user message under the model time-out.
Result<std::string> model_turn(const EngineHandle& engine, const llm::Agent& agent, const std::string& transcript,
                               const Supervisor& supervisor, const std::string& domain,
                               std::chrono::milliseconds timeout, std::stop_token stop) {
  const std::string timed_out =
      fmt::format("Dynamic supervisor '{}' timed out after {} ms.", supervisor.name, timeout.count());
  // A zero or negative time-out fails before the model is called. It cannot be passed on, because
  // zero is what stands for no limit in the prompt call below.
  if (timeout.count() <= 0) return fail(timed_out);
  // A deadline too far away to represent means no limit.
  const bool limited = timeout < std::chrono::hours(24 * 365 * 100);
  // Without a limit nothing is added to the clock, since adding a huge time-out could overflow the
  // time point.
  const auto deadline = std::chrono::steady_clock::now() + (limited ? timeout : std::chrono::milliseconds(0));
  auto answer = engine.model_client.prompt(agent, transcript, limited ? timeout : std::chrono::milliseconds(0), stop);
  // An answer that arrives is kept even when the deadline has just passed; the clock is consulted
  // only for failures.
  if (answer) return answer;
  // A failure at or after the deadline is reported as a time-out, whatever error the client gave.
  // An earlier one keeps its own text, or the guide for an unreachable model backend when there is
  // one.
  if (limited && std::chrono::steady_clock::now() >= deadline) return fail(timed_out);
  const std::string error = answer.error().to_string();
  log::error("Supervisor model call failed: {}", error);
  if (auto guide = model_backend_unavailable_message(error)) return fail(*guide);
  return fail(fmt::format("Dynamic supervisor error for domain '{}': {}", domain, error));
}

}  // namespace

namespace {

// Two kinds of failure leave here. An error return means the run could not start, was cancelled or
// lost its model; a failed or blocked SupervisorResult means the run reached an outcome that can
// be shown with its reason.
Result<SupervisorResult> run_supervisor_loop(const EngineHandle& engine, int64_t& sequence, const SupervisorStep& step,
                                             const DispatchServices& services, std::stop_token stop) {
  const DbHandle& db = engine.db;
  const std::string& domain = step.domain;
  const std::string& task = step.step_text;
  const std::string& goal = step.query;

  // ---- set-up ----------------------------------------------------------------------------
  auto found = find_supervisor_by_domain(db, domain);
  if (!found) return fail(std::move(found.error()).with_context("Database error resolving supervisor"));
  if (*found) {
    // The agents are read only to find out whether they can be read; the list is dropped, and an
    // empty one does not end the run.
    if (auto agents = list_supervisor_agents(db, (*found)->id); !agents)
      return fail(std::move(agents.error()).with_context("Error fetching supervisor agents"));
  }
  log::info("Dispatching dynamic supervisor for domain '{}'", domain);
  if (!*found) return fail(fmt::format("No supervisor found in DB for domain '{}'.", domain));
  const Supervisor supervisor_row = std::move(**found);
  log::info("Dispatching supervisor '{}' using model '{}'", supervisor_row.name,
            supervisor_row.model ? "Some(" + debug_quote(*supervisor_row.model) + ")" : std::string("None"));
  // The resolved name is what the model calls use, while most trace events carry the row's own
  // model, which may be absent.
  const std::string model_name = resolve_chat_model(db, supervisor_row.model);
  // A failed read counts as no tools: the prompt then has no tool block, and a tool the model
  // names anyway is answered as not found.
  const std::vector<Tool> tools = list_supervisor_tools(db, supervisor_row.id).value_or(std::vector<Tool>{});

  // ---- native fast paths -----------------------------------------------------------------
  FastPathRun fast{db,    step.run_id,           sequence, domain, task, goal, supervisor_row.hide_evidence,
                   tools, services.execute_tool, stop};
  // Comes before the prompt and the "supervisor_started" event, so a run answered here has no such
  // event from this function and makes no model turn in the loop.
  if (auto answered = try_native_fast_paths(fast)) return std::move(*answered);

  // ---- task prompt, agent, second read ---------------------------------------------------
  const llm::Agent agent{model_name, supervisor_row.instructions.value_or("")};
  std::string transcript = build_task_prompt(db, goal, task, step.run_context, step.progress, step.history, tools);
  const bool charting = has_charting_tool(tools);
  // The row is read a second time. The agent keeps the model and instructions of the first read,
  // while name, hide_evidence and the traced model come from this one. A row gone by now, or a
  // read error, gives a failed result instead of an error return.
  auto again = find_supervisor_by_domain(db, domain);
  if (!again || !*again)
    return failed_result("Execution failed.", fmt::format("Domain supervisor '{}' not found in database.", domain), "");
  const Supervisor loop_supervisor = std::move(**again);
  const std::optional<std::string>& row_model = loop_supervisor.model;

  // ---- opening of the loop ---------------------------------------------------------------
  EventFields started;
  started.domain = domain;
  started.step_text = task;
  started.model = row_model;
  started.message = fmt::format("Supervisor '{}' starting for domain '{}'.", loop_supervisor.name, domain);
  log_run_event(step.run_id, db, sequence, "supervisor_started", "running", started);
  // The prompt carries the user's request: debug level only.
  log::debug("Prompt text:\n{}", transcript);
  log::debug("Supervisor preamble:\n{}", loop_supervisor.instructions.value_or(""));
  const LoopBudget limits = read_loop_budget(db);
  // The budget may grow during the run, but the hard cap is fixed and is tested separately in the
  // loop condition.
  uint64_t budget = limits.max_iterations;
  const uint64_t hard_cap = limits.hard_cap;
  uint64_t iteration = 0;
  uint64_t manual_chart_retries = 0;
  RepeatTracker repeats;
  // Filled by refusals the model may work around, and read when the same call comes back too
  // often.
  std::map<std::string, std::string> gate_refusals;  // call signature -> the gate's refusal
  std::optional<SupervisorResult> final_result;
  LoopTrace trace(db, step, sequence);
  auto stopped_text = [&] { return fmt::format("Supervisor run for domain '{}' was stopped.", domain); };

  // ---- the loop ----------------------------------------------------------------------------
  while (!final_result && iteration < budget && iteration < hard_cap) {
    // Tested before each model call, so a run cancelled between turns does not start another.
    if (stop.stop_requested()) return fail(stopped_text());
    log::info("Supervisor iteration {}/{} (hard cap {})", iteration + 1, budget, hard_cap);
    trace.write("supervisor_iteration", "running", std::nullopt, model_name,
                fmt::format("Supervisor iteration {}", iteration + 1), std::nullopt);

    auto answer = model_turn(engine, agent, transcript, loop_supervisor, domain, step.model_timeout, stop);
    // A failed model call ends the run at once; the loop does not retry it.
    if (!answer) return fail(answer.error());
    const std::string& reply = *answer;
    const std::string trimmed = text::trim(reply);
    log::info("Supervisor raw model response (first 500 chars): {}", reply_preview(trimmed));

    // The trimmed text is searched for a tool call, while the chart check and the final parsing
    // work on the untrimmed reply.
    auto call = read_tool_invocation(trimmed);
    if (!call) {
      if (domain == "chat" && charting && looks_like_manual_chart(reply)) {
        // The count is never reset by other turns. The first and second hand-drawn charts add the
        // override and give the model another turn; the third ends the run as failed.
        ++manual_chart_retries;
        log::warn("Manual SVG or HTML detected in supervisor output (retry {}/{}).", manual_chart_retries, 2);
        if (manual_chart_retries >= 3) {
          final_result = failed_result("Chart generation failed.",
                                       "Model wrote manual SVG instead of using the charting tool.", reply);
          break;
        }
        // Only the override is added, not the rejected drawing, so the markup does not fill the
        // following prompts.
        transcript += kManualChartOverride;
        ++iteration;
        continue;
      }
      // A reply with neither a tool call nor a rejected drawing is the final answer, even plain
      // prose, because the parser accepts any text.
      final_result = parse_supervisor_result(extract_chart_payload(reply), loop_supervisor.hide_evidence);
      break;
    }

    // Call bookkeeping and the budget a new tool path earns.
    const std::string input_text = to_compact(call->input);
    // Identifies the call by tool and input together; the repeat tracker and the stored refusals
    // both use it as their key.
    const std::string signature = call_signature(call->tool, call->input);
    // This must run before the repeat guard, which reads the repeat_count it leaves behind. A true
    // return only makes an extension possible: the budget stays as it is when extended_budget
    // gives nothing.
    if (repeats.note(signature)) {
      if (auto raised = extended_budget(budget, hard_cap, iteration)) {
        // Traced before the assignment below, so the message can show both the old and the new
        // budget.
        trace.write("supervisor_budget_extended", "running", call->tool, row_model,
                    "Supervisor earned more runtime after making progress.",
                    fmt::format("Progress detected through a new tool path. Extending supervisor budget from {} to {} "
                                "iterations.",
                                budget, *raised));
        budget = *raised;
      }
    }

    // Repeat guard.
    if (repeats.repeat_count >= 2) {
      trace.write("tool_loop_warning", repeats.repeat_count < 3 ? "warning" : "error", call->tool, row_model,
                  "Supervisor repeated the same tool call and was asked to change strategy.", signature);
      if (repeats.repeat_count < 3) {
        append_feedback(transcript, repeat_override_text(goal, task, call->tool, tools), kRepeatNext);
        ++iteration;
        continue;
      }
      trace.write("tool_loop_detected", "error", call->tool, row_model,
                  "Supervisor is stuck repeating the same tool call.", signature);
      if (auto refused = gate_refusals.find(signature); refused != gate_refusals.end()) {
        // The call never ran: the gate's reason is the one to report, not the repetition.
        final_result = blocked_result(refused->second, {}, refused->second, trimmed);
        break;
      }
      final_result = failed_result("Supervisor entered a repeated tool-call loop.",
                                   fmt::format("Supervisor repeated the same tool call '{}' {} times without making "
                                               "progress.",
                                               call->tool, repeats.repeat_count),
                                   trimmed);
      break;
    }

    std::string result_text;
    bool tool_failed = false;
    const Tool* tool = find_tool(tools, call->tool);
    // An unknown tool does not end the run. The message goes down the common path below as a
    // failed result, so the model can pick another name.
    if (!tool) {
      result_text = fmt::format("Tool '{}' not found.", call->tool);
      tool_failed = true;
    } else {
      // Computer-supervision gate.
      const ComputerGateOutcome gate = evaluate_computer_gate(db, domain, call->tool, *tool, call->input);
      // Traces the refusal, tells the model and uses up the turn. It cannot leave the loop body
      // itself, so each caller must follow it with `continue`, or the refused call would go on to
      // run.
      auto refuse = [&](const std::string& refusal) {
        trace.write("tool_blocked", "blocked", call->tool, row_model, refusal, input_text);
        append_feedback(transcript, "SYSTEM OVERRIDE: " + refusal, kBlockedNext);
        ++iteration;
      };
      if (!gate.allowed) {
        // The refusals are tried in order: a pending approval ends the run, then one that holds
        // for every action ends it, and only what remains goes back to the model. Each reads
        // `gate.refusal`, which must hold a value whenever `allowed` is false.
        if (gate.approval_requested) {
          // The run ends with the request, so the user can approve it and ask again.
          trace.write("tool_blocked", "blocked", call->tool, row_model, *gate.refusal, input_text);
          final_result = blocked_result(*gate.refusal,
                                        {"Pending action: " + action_in_reply(gate.action_description.value_or(""))},
                                        *gate.refusal, trimmed);
          // Set after the result is built, to tell a run waiting for the user from one that is
          // simply blocked.
          final_result->ends_run_as = "awaiting_approval";
          break;
        }
        if (gate.holds_for_every_action) {
          // Asking the model again cannot lift a stop, a pause or a spent limit: end with the reason.
          trace.write("tool_blocked", "blocked", call->tool, row_model, *gate.refusal, input_text);
          final_result = blocked_result(*gate.refusal, {}, *gate.refusal, trimmed);
          break;
        }
        // Remembered so that, if the model insists on the same call until the repeat guard ends
        // the run, this reason is reported.
        gate_refusals[signature] = *gate.refusal;
        refuse(*gate.refusal);
        continue;
      }
      // Intent guardrail.
      const IntentDecision verdict = check_tool_intent(goal, *tool);
      if (!verdict.allowed) {
        const std::string reason = verdict.reason.value_or("");
        trace.write("guardrail_intercept", "blocked", call->tool, row_model, reason, input_text);
        append_feedback(transcript, "GUARDRAIL INTERCEPT: " + reason, kGuardrailNext);
        ++iteration;
        continue;
      }
      // A one-time approval is spent before the action runs.
      if (gate.uses_approval) {
        if (auto spent = spend_computer_approval(db, gate.approval_token); !spent) {
          refuse("Computer supervision could not use the approval (" + spent.error().to_string() +
                 "). Approve the action again in Computer Control.");
          continue;
        }
      }
      // The action is counted before it runs, so nothing it does can undo its own count; one
      // that cannot be counted does not run.
      if (gate.counts_as_action) {
        if (auto counted = record_computer_action(db, call->tool, gate.action_description.value_or("")); !counted) {
          refuse(uncounted_text(counted.error().to_string()));
          continue;
        }
      }

      // With 3 calls in the reply the trace adds "2 other calls"; with 2 it says "1 other call".
      std::string requested = "Supervisor requested tool execution.";
      // The loop runs one call a turn; the others of the reply are dropped, and the trace says so.
      if (call->calls_in_reply > 1)
        requested += fmt::format(" Only the first call of a reply runs: {} other call{} in it did not.",
                                 call->calls_in_reply - 1, call->calls_in_reply > 2 ? "s" : "");
      trace.write("tool_requested", "running", call->tool, row_model, requested, input_text);
      // Made only for calls the gate examines. Its token then replaces the run's stop token for
      // the tool, so it is built from `stop` and must live until the tool returns.
      std::optional<EmergencyStopWatch> watch;
      if (gate_examines(domain, call->tool, *tool)) watch.emplace(db, stop);
      // A desktop script sends its input itself: the agent acts for the whole run. (os_tool marks
      // its own input where it goes out.)
      const DesktopActingScope acting(call->tool != "os_tool" && acts_on_desktop(call->tool, tool->script_path));
      // The input that runs comes from input_to_run, which also takes the gate's outcome, so it
      // need not equal the traced input.
      auto outcome = run_tool_call(services.execute_tool, *tool, input_to_run(call->tool, call->input, gate),
                                   limits.tool_timeout_ms, watch ? watch->token() : stop);
      // The order of these checks matters: cancellation, emergency stop, takeover and time-out
      // come before the general error branch, which would otherwise hand them to the model as
      // ordinary tool errors and let the run go on.
      if (stop.stop_requested()) {
        // The requested call ends in the trace as the run does.
        trace.write("tool_completed", "stopped", call->tool, row_model, "The run was cancelled while the tool ran.",
                    stopped_text());
        return fail(stopped_text());
      }
      // Holds even if the tool finished with a result: once the watch has fired, that result is
      // dropped and the run ends blocked.
      if (watch && watch->fired()) {
        // The user stopped the action: the run ends here, whatever the model would say next.
        result_text = std::string("Tool error: ") + watch->fired_text();
        // Typing stops between bursts and says how much of the text went out.
        if (!outcome.result && os_tool::is_stopped_typing(outcome.result.error().details))
          result_text += " " + outcome.result.error().details;
        trace.write("tool_completed", "stopped", call->tool, row_model, "The user stopped the action.", result_text);
        final_result = blocked_result(watch->fired_text(),
                                      {"Stopped action: " + action_in_reply(gate.action_description.value_or(""))},
                                      watch->fired_text(), trimmed);
        final_result->ends_run_as = "stopped";
        break;
      } else if (!outcome.result && os_tool::is_took_over(outcome.result.error().details)) {
        // The operator's own input took the focus to Kelvarin: the run ends, and nothing takes it back.
        const std::string& words = outcome.result.error().details;
        result_text = "Tool error: " + words;
        trace.write("tool_completed", "stopped", call->tool, row_model, "The user took over.", result_text);
        final_result = blocked_result(
            words, {"Stopped action: " + action_in_reply(gate.action_description.value_or(""))}, words, trimmed);
        final_result->ends_run_as = "stopped";
        break;
      } else if (outcome.timed_out) {
        result_text = fmt::format("Tool error: '{}' timed out after {} ms.", call->tool, limits.tool_timeout_ms);
        tool_failed = true;
      } else if (!outcome.result && os_tool::is_allowlist_refusal(outcome.result.error().details)) {
        // The control search found the control only in windows the allowlist leaves out.
        gate_refusals[signature] = outcome.result.error().details;
        refuse(outcome.result.error().details);
        continue;
      } else if (!outcome.result) {
        result_text = "Tool error: " + tool_error_message(outcome.result.error());
        tool_failed = true;
      } else {
        result_text = std::move(*outcome.result);
      }
    }

    // Unknown tools, time-outs, tool errors and successes meet here; the branches above that break
    // or continue wrote their own event.
    trace.write("tool_completed", tool_failed ? "failed" : "completed", call->tool, row_model,
                "Tool finished execution.", result_text);
    // A chart is final without another model turn, so the model cannot alter or retype it. The
    // tool's text itself becomes the raw response.
    if (!tool_failed && call->tool == "charting" && is_chart_output(result_text)) {
      final_result = completed_result("Generated a chart artifact.", {"Charting tool completed successfully."},
                                      {"chart"}, true, loop_supervisor.hide_evidence, result_text);
      break;
    }
    // The next turn sees the call as the model wrote it together with its result or error, which
    // is how it can correct a failed call.
    append_feedback(transcript, result_block_body(call->tool, call->written_input, result_text), kResultNext);
    ++iteration;
  }

  // Empty here only when the budget or the hard cap ran out, since every break above sets a result
  // first.
  if (final_result) return std::move(*final_result);
  return failed_result("Supervisor stopped without a final result.",
                       fmt::format("Supervisor exhausted its persistence budget after {} iterations without reaching "
                                   "a final response. Hard cap: {}.",
                                   iteration, hard_cap),
                       "");
}

}  // namespace

Result<SupervisorResult> run_supervisor(const EngineHandle& engine, int64_t& sequence, const SupervisorStep& step,
                                        const DispatchServices& services, std::stop_token stop) {
  // A fault in the loop or the gate ends the run failed in words; left to the job it would keep
  // the run "running" with nothing more to come.
  try {
    // Error returns pass through unchanged; only exceptions are turned into a failed result.
    // Events already written keep their numbers, because `sequence` belongs to the caller.
    return run_supervisor_loop(engine, sequence, step, services, std::move(stop));
  } catch (const std::exception& e) {
    log::error("❌ The supervisor run ended on an internal error: {}", e.what());
    return failed_result("Execution failed.", fmt::format("An internal error ended the run: {}", e.what()), "");
  }
}

}  // namespace kelvarin::dispatcher
