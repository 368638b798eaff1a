#include "engine/orchestrator/timed_model_call.h"

namespace kelvarin {

ModelAnswer prompt_within(const llm::ModelClient& client, const llm::Agent& agent, const std::string& text,
                          std::chrono::milliseconds limit, std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  auto reply = client.prompt(agent, text, limit, std::move(stop));
  if (reply) return {ModelAnswer::Outcome::kReply, std::move(*reply)};
  // The client reports its own time-out as a transport error: its cause text, or the clock, tells
  // it from other failures (the transfer's own timer may fire a hair before ours reads the limit).
  std::string error = reply.error().to_string();
  if (limit.count() > 0 &&
      (std::chrono::steady_clock::now() - started >= limit || error.find("operation timed out") != std::string::npos))
    return {ModelAnswer::Outcome::kTimedOut, {}};
  return {ModelAnswer::Outcome::kFailed, std::move(error)};
}

}  // namespace kelvarin
