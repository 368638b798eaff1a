// The routing decision: the classifier first, the model where the classifier cannot settle it.
#include <array>

#include "backend/models.h"
#include "engine/orchestrator/role_agents.h"
#include "engine/orchestrator/classifier.h"
#include "engine/orchestrator/orchestrator.h"
#include "engine/utils/model_output.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

// Compared with the query's size in bytes, so non-ASCII text reaches it with fewer than 40
// characters. A query of exactly 40 bytes no longer counts as short.
constexpr size_t kModelBypassBytes = 40;

// Looks at the lower-cased start of the query. The result counts only once the classifier has
// chosen direct chat, where it lets even a long message that opens with "Hello" skip the routing
// model.
bool starts_with_greeting(std::string_view query) {
  const std::string lowered = text::to_lower(query);
  for (const std::string_view prefix : {"hi", "hello", "hey", "how are you", "who are you"})
    if (text::starts_with(lowered, prefix)) return true;
  return false;
}

}  // namespace

std::string route_display_name(RouteKind route) { return std::string(route_kind_display_name(route)); }

std::string routing_rules_text() {
  // The array size must follow the entries: too many do not compile, and too few leave empty lines
  // at the end of the prompt.
  static const std::array<std::string_view, 11> kLines = {
      "You are the routing control layer for Kelvarin.",
      "Decide how the request should be handled.",
      "Return JSON only with this shape:",
      R"({"route":"direct_chat|single_domain|multi_step","domain":"chat|web|stealth|desktop|computer|office|vision|quaverly|null","personality_mode":"assistant|analyst|operator|vision|orchestrator","reason":"short explanation"})",
      "Rules:",
      "- direct_chat: use when the request can be answered conversationally without tools or execution.",
      "- single_domain: use when one domain should handle the request.",
      "- multi_step: use when the request needs planning across steps or domains.",
      "- Prefer direct_chat for simple Q&A.",
      "- Prefer single_domain when one supervisor should own execution.",
      "- Use multi_step for compound or ambiguous tasks.",
  };
  // decide_route appends this text directly to the orchestrator's instructions, so the blank line
  // is what separates the two.
  std::string out = "\n\n";
  for (size_t i = 0; i < kLines.size(); ++i) {
    if (i) out += '\n';
    out += kLines[i];
  }
  return out;
}

std::string routing_request_text(std::string_view query, std::string_view run_context) {
  return "USER_REQUEST:\n" + std::string(query) + "\n\nRECENT_CONTEXT:\n" +
         (run_context.empty() ? std::string("No recent context.") : std::string(run_context)) + "\n\nReturn only JSON.";
}

// The classifier's result is kept as the answer for every case in which the model gives none: no
// orchestrator agent, a failed call or a reply that cannot be read. Routing therefore always
// yields a decision and, unlike a planner failure, never ends the run.
OrchestrationDecision decide_route(RunState& run) {
  OrchestrationDecision heuristic = classify_request(run.query, run.db);
  if (heuristic.route == RouteKind::DirectChat &&
      (starts_with_greeting(run.query) || run.query.size() < kModelBypassBytes))
    return heuristic;
  const AgentInfo* orchestrator = find_orchestrator_agent(run.in.agents);
  if (!orchestrator) return heuristic;

  const std::optional<std::string> preferred =
      orchestrator->model.empty() ? std::nullopt : std::optional<std::string>(orchestrator->model);
  const std::string model = resolve_chat_model(run.db, preferred);
  const llm::Agent agent = build_preamble_agent(model, orchestrator->instructions + routing_rules_text());
  auto reply = run.engine.model_client.prompt(agent, routing_request_text(run.query, run.run_context),
                                              run.model_timeout, run.stop);
  if (!reply) {
    log::warn("⚠️  ORCHESTRATOR: Model routing unavailable, falling back to heuristic routing: {}",
              reply.error().to_string());
    return heuristic;
  }
  // The reply is cleaned before it is read as a decision. A readable one replaces the classifier's
  // result completely; the two are not merged.
  auto decision = read_orchestration_decision(clean_model_output(std::move(*reply)));
  if (!decision) return heuristic;
  return *decision;
}

// Stores the full decision in the details, beside the readable sentence. run_roads calls it before
// taking either road, so the choice is in the trace even if that road fails.
void record_decision(RunState& run, const OrchestrationDecision& decision) {
  run.event("orchestration_decision", "completed",
            {.domain = decision.domain,
             .message = "Orchestrator chose " + route_display_name(decision.route) + " with personality '" +
                        decision.personality_mode + "'.",
             .details = write_orchestration_decision(decision)});
}

}  // namespace kelvarin
