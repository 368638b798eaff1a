#pragma once
// The planned road of a run, piece by piece: the macro plan, each task's micro-steps, their
// execution with grounding and artifact recording, and the closing synthesis.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/orchestrator/dispatcher/tool_run.h"
#include "engine/orchestrator/run_state.h"
#include "records/orchestration.h"

namespace kelvarin {

//! What the road reaches besides the database, the model server and the dispatcher.
struct PlanServices {
  dispatcher::ToolExecutor execute_tool = dispatcher::default_tool_executor();  //!< grounding's desktop tools
  std::chrono::milliseconds wait_pause{2000};                                   //!< the pause of a wait step
};

//! The texts kept across all steps of the plan.
struct PlanProgress {
  std::string final_report;
  std::string progress_log = "Plan execution just started.";
  std::optional<std::string> bypass_result;
};

//! The run ended early; the reply to return (the run row is already closed "failed").
struct PlanHalt {
  std::string reply;
};
template <typename T>
using PlanOutcome = tl::expected<T, PlanHalt>;

std::string run_planned_execution(RunState& run, const OrchestrationDecision& decision, const PlanServices& services);

//! The macro tasks of the decision: one for a single domain, the master planner's for a plan.
PlanOutcome<std::vector<MacroTask>> make_macro_plan(RunState& run, const OrchestrationDecision& decision);
//! The micro-steps of one task: native fast path, domain planner, fallback planner, or the task.
PlanOutcome<std::vector<std::string>> plan_micro_steps(RunState& run, const MacroTask& task);
//! Carries out one task's steps; a failed step halts the plan.
PlanOutcome<void> execute_micro_steps(RunState& run, const MacroTask& task, const std::vector<std::string>& steps,
                                      PlanProgress& progress, const PlanServices& services);
//! Ends a plan that ran through: a shortcut result or the synthesised reply; closes the run.
std::string finish_plan(RunState& run, const OrchestrationDecision& decision, const std::vector<MacroTask>& plan,
                        const PlanProgress& progress);

//! The synthesizer's reply as the user's answer; nothing when it holds none (only reasoning, or
//! a JSON value in place of the Markdown asked for), and the findings are shown instead.
std::optional<std::string> synthesis_answer(std::string_view reply);
//! The report style instruction for a supervisor's `report_style` value.
std::string report_style_instruction(const std::optional<std::string>& style);
//! True for a step that is nothing but a wait (lower-cased text): it is paused through, not dispatched.
bool is_wait_step(const std::string& lowered);

}  // namespace kelvarin
