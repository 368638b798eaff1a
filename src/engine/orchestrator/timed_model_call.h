#pragma once
// One prompt to a tool-less agent under the run's time limit, with the three outcomes the planned
// road tells apart: a reply, a time-out, or a failed call with the client's error text.
#include <chrono>
#include <stop_token>
#include <string>

#include "llm/model_client.h"

namespace kelvarin {

struct ModelAnswer {
  enum class Outcome { kReply, kTimedOut, kFailed };
  Outcome outcome = Outcome::kReply;
  std::string text;  //!< the reply, or the error text of a failed call; empty after a time-out

  bool ok() const { return outcome == Outcome::kReply; }
};

//! Sends `text` with no history. A call that fails once the limit has passed counts as timed out.
ModelAnswer prompt_within(const llm::ModelClient& client, const llm::Agent& agent, const std::string& text,
                          std::chrono::milliseconds limit, std::stop_token stop = {});

}  // namespace kelvarin
