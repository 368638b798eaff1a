// Planning: the macro plan of a decision and the micro-steps of each macro task. Every failed or
// timed-out planner call ends the run with its error; no error text is ever planned as work.
#include "engine/orchestrator/planning.h"

#include <algorithm>

#include <fmt/format.h>

#include "backend/models.h"
#include "backend/planners.h"
#include "backend/settings.h"
#include "engine/orchestrator/context_references.h"
#include "engine/orchestrator/master_plan.h"
#include "engine/orchestrator/model_backend_guide.h"
#include "engine/orchestrator/native_intent.h"
#include "engine/orchestrator/planned_road.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

// Turns a reply into the error side of a PlanOutcome. Callers pass the text returned by
// `run.failed`, so the row is closed before the halt travels up.
tl::unexpected<PlanHalt> halt(std::string reply) { return tl::unexpected<PlanHalt>(PlanHalt{std::move(reply)}); }

// An agent or planner record may hold an empty model name; it is passed on as "no preference"
// rather than as a model called "".
std::optional<std::string> non_empty(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// A database error here does not end the run: plan_micro_steps goes on to the fallback agents, and
// then to the task itself.
std::optional<Planner> find_planner_row(const DbHandle& db, const std::string& domain) {
  auto row = find_domain_planner(db, domain);
  if (!row) return std::nullopt;  // a failed read counts as no planner
  return std::move(*row);
}

// The first match in list order wins. For "web" that is an agent of domain "web_planner", or one
// of domain "web" whose name contains "planner" in any letter case. The pointer leads into
// `agents` and holds only while that vector is unchanged.
const AgentInfo* find_fallback_planner(const std::vector<AgentInfo>& agents, const std::string& domain) {
  const std::string planner_name = domain + "_planner";
  for (const auto& a : agents) {
    if (a.domain == planner_name) return &a;
    // Both domains must be equal first, so the "orchestrator" alternative matters only when the
    // task's own domain is "orchestrator"; such an agent then needs no "planner" in its name.
    if (a.domain == domain && (text::contains(text::to_lower(a.name), "planner") || a.domain == "orchestrator"))
      return &a;
  }
  return nullptr;
}

// A plan starts no more supervisor runs than the turns one supervisor may take: a model that lists
// one step forty times, or forty tasks of a few steps, must not start forty runs or more.
size_t plan_step_limit(const DbHandle& db) {
  // The floor of 1 comes before the cast: a setting of 0 would let no step run, and -1 would turn
  // into a huge unsigned limit.
  return static_cast<size_t>(std::max<int64_t>(1, get_setting_i64(db, "max_iterations", 10)));
}

// How many of the steps fit in `room` supervisor runs; a wait is paused through and takes none.
size_t steps_that_fit(const std::vector<std::string>& steps, size_t room) {
  size_t runs = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (is_wait_step(text::to_lower(steps[i]))) continue;
    // Returns the index of the first step that does not fit, which is also the length to keep.
    // With room 2 and steps [a, wait, b, c], a and b take the room, c is the third run, and 3 is
    // returned: a, wait and b stay.
    if (++runs > room) return i;
  }
  return steps.size();
}

// Must use the same wait test as steps_that_fit. The caller adds this count after trimming and
// relies on the sum staying within the limit, because it later computes `limit - supervised` in
// unsigned arithmetic.
size_t supervised_steps(const std::vector<std::string>& steps) {
  return static_cast<size_t>(std::count_if(
      steps.begin(), steps.end(), [](const std::string& step) { return !is_wait_step(text::to_lower(step)); }));
}

// What differs between a planner row and a fallback agent when ask_planner runs them. Both call
// sites fill it by position, so the field order matters, and pass string literals, so the bare
// pointers stay valid.
struct PlannerSpec {
  std::optional<std::string> preferred_model;
  std::string preamble;
  const char* generated_message;
  const char* unavailable_message;
};

// One planner call and what it means for the run: the steps, or the end of the run.
PlanOutcome<std::vector<std::string>> ask_planner(RunState& run, const MacroTask& task, const PlannerSpec& spec) {
  const std::string model = resolve_chat_model(run.db, spec.preferred_model);
  const ModelAnswer answer =
      prompt_within(run.engine.model_client, llm::Agent{model, spec.preamble}, task.task, run.model_timeout, run.stop);
  // Shared by every outcome below, so each event names the same domain, step and model; the
  // branches add only the message and, where there is model text to keep, the details.
  EventFields fields{.domain = task.domain, .step_text = task.task, .model = model};
  switch (answer.outcome) {
    case ModelAnswer::Outcome::kReply: {
      fields.message = spec.generated_message;
      fields.details = answer.text;
      run.event("micro_plan_generated", "completed", fields);
      return read_step_list(answer.text, task.task);
    }
    case ModelAnswer::Outcome::kTimedOut: {
      const std::string message = fmt::format("Planner timed out after {} ms.", run.model_timeout.count());
      fields.message = message;
      run.event("planner_timeout", "error", fields);
      return halt(run.failed("PLAN EXECUTION HALTED.\nError: " + message, message));
    }
    case ModelAnswer::Outcome::kFailed:
      break;
  }
  // A failure that the guide recognises is answered with the guide alone, without the "PLAN
  // EXECUTION HALTED" heading. The raw model error is kept in the event's details. Other failures
  // fall through to the general message.
  if (auto guide = model_backend_unavailable_guide(answer.text)) {
    fields.message = spec.unavailable_message;
    fields.details = answer.text;
    run.event("model_backend_unavailable", "error", fields);
    return halt(run.failed(*guide, *guide));
  }
  const std::string message = "Error planning: " + answer.text;
  fields.message = message;
  run.event("planner_failed", "error", fields);
  return halt(run.failed("PLAN EXECUTION HALTED.\nError: " + message, message));
}

// Writes the single task as the JSON list a master planner would return, then reads it with the
// same parser, so both routes yield tasks in one form. Domain "web" and query "find news" give
// [{"domain":"web","task":"find news"}]. The event carries the decision's own domain, which stays
// empty when "chat" is filled in.
PlanOutcome<std::vector<MacroTask>> single_domain_plan(RunState& run, const OrchestrationDecision& decision) {
  Json item = Json::object();
  item["domain"] = decision.domain.value_or("chat");
  item["task"] = run.query;
  const std::string plan_text = to_compact(Json::array({item}));
  run.event("macro_plan_generated", "completed",
            {.domain = decision.domain,
             .step_text = run.query,
             .message = "Orchestrator routed request directly to a single domain.",
             .details = plan_text});
  return parse_master_plan(plan_text, run.query);
}

// The planner sees the query and the selected artifacts only; work items and recent conversation
// are not added to its input. A timeout or failure closes the run here, before any task has
// started.
PlanOutcome<std::vector<MacroTask>> master_plan(RunState& run) {
  log::info("🧠 MASTER PLANNER Thinking...");
  std::string input = run.query;
  if (!run.artifacts.empty()) input += "\n\n" + format_selected_artifacts(run.artifacts);
  const ModelAnswer answer =
      run_master_planner(run.engine.model_client, run.in.orchestrator_agent, input, run.model_timeout, run.stop);
  if (answer.outcome == ModelAnswer::Outcome::kTimedOut) {
    const std::string message = fmt::format("Master planner timed out after {} ms.", run.model_timeout.count());
    run.event("planner_timeout", "error", {.domain = "orchestrator", .message = message});
    return halt(run.failed("PLAN EXECUTION HALTED.\nError: " + message, message));
  }
  if (answer.outcome == ModelAnswer::Outcome::kFailed) {
    if (auto guide = model_backend_unavailable_guide(answer.text)) {
      run.event("model_backend_unavailable", "error",
                {.domain = "orchestrator",
                 .message = "Model backend unavailable during master planning.",
                 .details = answer.text});
      return halt(run.failed(*guide, *guide));
    }
    const std::string message = "Master planner failed: " + answer.text;
    run.event("planner_failed", "error", {.domain = "orchestrator", .message = message});
    return halt(run.failed("PLAN EXECUTION HALTED.\nError: " + message, message));
  }
  log::info("📋 MASTER PLAN RAW: {}", answer.text);
  // Recorded before parsing, so the trace holds the model's answer as it came, whatever the parser
  // makes of it.
  run.event("macro_plan_generated", "completed",
            {.domain = "orchestrator", .message = "Master planner generated a macro plan.", .details = answer.text});
  return parse_master_plan(answer.text, run.query);
}

}  // namespace

PlanOutcome<std::vector<MacroTask>> make_macro_plan(RunState& run, const OrchestrationDecision& decision) {
  // Only a multi-step decision costs a model call here; any other route becomes a plan built from
  // the query.
  if (decision.route == RouteKind::MultiStep) return master_plan(run);
  return single_domain_plan(run, decision);
}

// Only the two planner branches call a model, and only they can halt the run. The native path and
// the last resort both return the task text as a single step.
PlanOutcome<std::vector<std::string>> plan_micro_steps(RunState& run, const MacroTask& task) {
  const std::optional<Planner> planner = find_planner_row(run.db, task.domain);

  // Tested before the planners, so a native task skips the model even when its domain has a
  // planner configured.
  if (is_native_computer_task(task.task, task.domain)) {
    run.event("micro_plan_native_fast_path", "completed",
              {.domain = task.domain,
               .step_text = task.task,
               .tool_name = "os_tool",
               .message = "Skipping model planning and using a native computer fast path."});
    return std::vector<std::string>{task.task};
  }
  if (planner) {
    log::info("💡 DYNAMIC PLANNER: Using '{}' configuration.", planner->name);
    return ask_planner(run, task,
                       {non_empty(planner->model), planner->instructions.value_or(""),
                        "Domain planner generated micro-steps.", "Model backend unavailable during domain planning."});
  }
  if (const AgentInfo* agent = find_fallback_planner(run.in.agents, task.domain)) {
    return ask_planner(run, task,
                       {non_empty(agent->model), agent->instructions, "Fallback planner generated micro-steps.",
                        "Model backend unavailable during fallback planning."});
  }
  // For these domains a missing planner is not worth a warning. The list affects the log only: the
  // fallback event below is recorded for every domain.
  static const std::vector<std::string> kQuietDomains = {"text_writer", "stealth", "math", "chat"};
  if (std::find(kQuietDomains.begin(), kQuietDomains.end(), task.domain) == kQuietDomains.end())
    log::warn("⚠️ No specific planner found for domain '{}', using task directly.", task.domain);
  run.event("micro_plan_fallback", "completed",
            {.domain = task.domain, .step_text = task.task, .message = "No planner found; using task directly."});
  return std::vector<std::string>{task.task};
}

// Plans and executes one task at a time, so a later task's planner is asked only after the earlier
// tasks have run, and a halt saves those calls. `supervised` never exceeds `limit`, and `plan` is
// cut to the tasks actually started before finish_plan sees it.
std::string run_planned_execution(RunState& run, const OrchestrationDecision& decision, const PlanServices& services) {
  auto plan = make_macro_plan(run, decision);
  if (!plan) return std::move(plan.error().reply);

  PlanProgress progress;
  // Taken before the loop because `plan` may shrink inside it, while the messages still need the
  // number of tasks originally listed.
  const size_t count = plan->size();
  const size_t limit = plan_step_limit(run.db);
  size_t supervised = 0;  // supervisor runs the plan has started so far
  bool capped = false;
  for (size_t i = 0; i < count && !capped; ++i) {
    const MacroTask task = (*plan)[i];
    // Reached when earlier tasks used up the limit exactly. With a limit of 10 and tasks of 4 and
    // 6 steps, the third task is not planned at all and the plan is cut to 2. It cannot happen on
    // the first task, since the limit is at least 1.
    if (supervised >= limit) {
      run.event("plan_capped", "warning",
                {.domain = "orchestrator",
                 .message = fmt::format("The master planner listed {} tasks; only the first {} run (the iteration "
                                        "limit of the settings).",
                                        count, i)});
      plan->resize(i);
      break;
    }
    const std::string rule(55, '=');
    // A single-domain task is the request itself: its text waits for the debug level.
    if (log::enabled(log::Level::kDebug))
      log::debug("\n{}\n🚀 MACRO TASK {}/{}: [{}] {}\n{}", rule, i + 1, count, text::to_upper(task.domain), task.task,
                 rule);
    else
      log::info("\n{}\n🚀 MACRO TASK {}/{}: [{}]\n{}", rule, i + 1, count, text::to_upper(task.domain), rule);
    run.event("macro_task_started", "running",
              {.domain = task.domain, .step_text = task.task, .message = "Starting macro task."});
    auto steps = plan_micro_steps(run, task);
    if (!steps) return std::move(steps.error().reply);
    // The check above guarantees room for at least one run. With a limit of 10, 7 runs used and
    // five steps without waits, the room is 3, so three steps are kept and the plan ends after
    // this task.
    if (const size_t fit = steps_that_fit(*steps, limit - supervised); fit < steps->size()) {
      const char* after = i + 1 < count ? ", and no task after them" : "";
      const std::string message =
          supervised == 0 ? fmt::format(
                                "The planner listed {} steps; only the first {} run{} (the iteration limit of the "
                                "settings).",
                                steps->size(), fit, after)
                          : fmt::format(
                                "The planner listed {} steps for task {} of {}; only the first {} run{}, the plan "
                                "reaching {} steps (the iteration limit of the settings).",
                                steps->size(), i + 1, count, fit, after, limit);
      run.event("plan_capped", "warning", {.domain = task.domain, .step_text = task.task, .message = message});
      steps->resize(fit);
      // The current task stays in the plan because its first steps still run; `capped` ends the
      // loop only after they have been executed.
      plan->resize(i + 1);
      capped = true;
    }
    supervised += supervised_steps(*steps);
    if (auto done = execute_micro_steps(run, task, *steps, progress, services); !done)
      return std::move(done.error().reply);
  }
  // Reached only when no step halted the run; an empty plan comes straight here with the initial
  // progress texts.
  return finish_plan(run, decision, *plan, progress);
}

// The entry point for the routing step, using the default tool executor and wait pause; the other
// overload lets a caller replace both.
std::string run_planned_execution(RunState& run, const OrchestrationDecision& decision) {
  return run_planned_execution(run, decision, PlanServices{});
}

}  // namespace kelvarin
