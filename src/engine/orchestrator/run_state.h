#pragma once
// The state of one orchestration run, shared by its phases (routing, direct chat, planning,
// micro-steps, synthesis) and lent to the supervisor dispatcher.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/orchestrator/trace.h"
#include "llm/model_client.h"
#include "records/agent_info.h"
#include "records/context_refs.h"
#include "state/engine_handle.h"

namespace kelvarin {

//! What the request entry hands to a run.
struct RunInputs {
  std::string request_text;  //!< as received, marker lines included
  int64_t conversation_id = 0;
  std::vector<llm::ChatMessage> history;  //!< the conversation as model input, oldest first
  std::string recent_context;
  std::vector<AgentInfo> agents;
  llm::Agent orchestrator_agent;
};

//! What a run hands back to the request entry: the reply and the execution run it recorded
//! (none only when the run row could not be written).
struct RunOutcome {
  std::string reply;
  std::optional<int64_t> run_id;
};

struct RunState {
  RunState(const EngineHandle& engine, RunInputs inputs, std::stop_token stop)
      : engine(engine), db(engine.db), in(std::move(inputs)), stop(std::move(stop)) {}

  const EngineHandle& engine;
  const DbHandle& db;
  RunInputs in;
  std::stop_token stop;

  //! Bounds every model call of the run (routing and direct chat included).
  std::chrono::milliseconds model_timeout{90000};
  std::string query;
  std::vector<ArtifactReference> artifacts;
  std::vector<WorkItemReference> work_items;
  std::string selected_context;
  std::string run_context;
  bool artifacts_selected = false;
  std::optional<int64_t> run_id;
  int64_t sequence = 1;  //!< the next trace number; lent to the dispatcher by reference

  void event(std::string_view type, std::string_view status, const EventFields& fields) {
    log_run_event(run_id, db, sequence, type, status, fields);
  }
  //! Ends the run "completed" with the reply and returns it.
  std::string complete(std::string reply) {
    finish_run(run_id, db, "completed", reply, std::nullopt);
    return reply;
  }
  //! Ends the run "failed" with the error and returns the reply shown to the user.
  std::string failed(std::string reply, std::string error) {
    finish_run(run_id, db, "failed", std::nullopt, error);
    return reply;
  }
};

}  // namespace kelvarin
