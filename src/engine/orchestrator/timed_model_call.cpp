#include "engine/orchestrator/timed_model_call.h"

namespace kelvarin {

ModelAnswer prompt_within(const llm::ModelClient& client, const llm::Agent& agent, const std::string& text,
                          std::chrono::milliseconds limit, std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  auto reply = client.prompt(agent, text, limit, std::move(stop));
  if (reply) return {ModelAnswer::Outcome::kReply, std::move(*reply)};
  // The client reports its own time-out as a transport error; the clock tells the two apart.
  if (limit.count() > 0 && std::chrono::steady_clock::now() - started >= limit)
    return {ModelAnswer::Outcome::kTimedOut, {}};
  return {ModelAnswer::Outcome::kFailed, reply.error().to_string()};
}

}  // namespace kelvarin
