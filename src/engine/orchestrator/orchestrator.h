#pragma once
// One orchestration run: the run row, its numbered trace, the request context, the fast paths,
// the routing decision and the road it chooses. Every road ends with a reply text and closes the
// run row "completed" or "failed".
#include <optional>
#include <stop_token>
#include <string_view>
#include <string>

#include "engine/engine_handle.h"
#include "engine/orchestrator/run_state.h"
#include "records/orchestration.h"

namespace kelvarin {

RunOutcome run_orchestrator(const EngineHandle& engine, RunInputs inputs, std::stop_token stop = {});

// The phases, in the order a run meets them (each used by run_orchestrator; open for tests).

//! Splits off the context references and builds the run context.
void prepare_request_context(RunState& run);
//! The history entry is the stored user message of this very request.
bool is_request_message(const RunState& run, const llm::ChatMessage& message);
//! True when the request selects artifacts or its own message carries attachments.
bool request_carries_artifacts(const RunState& run);
//! The supervisor fast path: the reply when it applies.
std::optional<std::string> try_supervisor_fast_path(RunState& run);
//! The screenshot follow-up: the reply when it applies.
std::optional<std::string> try_screenshot_follow_up(RunState& run);
//! The keyword routing match and the affirmative-reply guardrail, before the classifier.
std::optional<OrchestrationDecision> decision_shortcut(RunState& run);
//! The classifier's decision, overruled by the model's where the model is asked.
OrchestrationDecision decide_route(RunState& run);
//! The "orchestration_decision" event.
void record_decision(RunState& run, const OrchestrationDecision& decision);
//! Direct chat: ends the run.
std::string run_direct_chat(RunState& run, const OrchestrationDecision& decision);

//! The texts the routing model receives.
std::string routing_rules_text();
std::string routing_request_text(std::string_view query, std::string_view run_context);
std::string route_display_name(RouteKind route);

}  // namespace kelvarin
