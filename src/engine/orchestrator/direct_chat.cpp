// Direct chat: one call of the chat agent's model, no plan, no supervisor.
#include "backend/models.h"
#include "engine/orchestrator/role_agents.h"
#include "engine/orchestrator/model_backend_guide.h"
#include "engine/orchestrator/orchestrator.h"
#include "engine/utils/model_output.h"
#include "engine/utils/non_answer.h"
#include "support/text.h"

namespace kelvarin {

std::string run_direct_chat(RunState& run, const OrchestrationDecision& decision) {
  const AgentInfo* found = find_chat_agent(run.in.agents);
  const AgentInfo chat = found ? *found : default_chat_agent();
  const std::optional<std::string> preferred =
      chat.model.empty() ? std::nullopt : std::optional<std::string>(chat.model);
  const std::string model = resolve_chat_model(run.db, preferred);
  const llm::Agent agent = build_preamble_agent(model, chat.instructions);
  const std::string request = "Context:\n" +
                              (run.run_context.empty() ? std::string("No recent context.") : run.run_context) +
                              "\n\nUser Question: " + run.query;

  run.event("direct_chat_started", "running",
            {.domain = "chat",
             .step_text = run.query,
             .model = model,
             .message = "Routing request directly to chat agent.",
             .details = write_orchestration_decision(decision)});

  // The run ends "failed" with this text as the reply and the error.
  auto failed = [&](const std::string& failure) {
    run.event("direct_chat_failed", "error",
              {.domain = "chat",
               .step_text = run.query,
               .model = model,
               .message = "Direct chat failed.",
               .details = failure});
    return run.failed(failure, failure);
  };
  auto reply = run.engine.model_client.prompt(agent, request, run.model_timeout, run.stop);
  if (!reply) {
    const std::string error = reply.error().to_string();
    // Only a failed call can mean the backend is down; a reply that mentions the server is a reply.
    if (auto guide = model_backend_unavailable_guide(error)) {
      run.event("direct_chat_failed", "error",
                {.domain = "chat",
                 .step_text = run.query,
                 .model = model,
                 .message = "Direct chat failed because the model backend is unavailable.",
                 .details = "Chat error: " + error});
      return run.failed(*guide, *guide);
    }
    // A server that answered with an error, or with something that is no reply, answered nothing.
    return failed("Chat error: " + error);
  }
  // A tool call or a whole API response would read as the answer: the run says what came instead.
  const std::string shown = answer_text(*reply, ReplyUse::Show);
  if (const auto kind = non_answer(shown)) return failed(non_answer_text(*kind));
  // JSON the engine would read (a call in another framework's form, a plan, a result) speaks to
  // no one; JSON the user asked for is an answer.
  if (is_engine_json(shown)) return failed(kEngineJsonText);
  std::string answer = text::trim(strip_reasoning(*reply, ReplyUse::Show));
  if (answer.empty()) return failed("Chat error: the model gave no answer.");
  run.event("direct_chat_completed", "completed",
            {.domain = "chat", .step_text = run.query, .model = model, .message = "Direct chat completed."});
  return run.complete(std::move(answer));
}

}  // namespace kelvarin
