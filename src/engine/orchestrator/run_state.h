#pragma once
// The state of one orchestration run, shared by its phases (routing, direct chat, planning,
// micro-steps, synthesis) and lent to the supervisor dispatcher.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/engine_handle.h"
#include "engine/orchestrator/trace.h"
#include "llm/model_client.h"
#include "records/agent_info.h"
#include "records/context_refs.h"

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
  //! A write of the run that failed (its row, a trace event, its close): the run is not
  //! "completed", and whoever reports on it reports this failure.
  std::optional<Error> storage_error;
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
  //! The first write of the run that failed; set, the run can no longer end "completed".
  std::optional<Error> storage_error;
  //! "completed" or "failed" once the run row was closed; empty before.
  std::string closed_as;

  //! Ends the run "completed" with the reply and returns it; when a write of the run failed, it
  //! ends "failed" with that error instead and returns the error as the reply.
  std::string complete(std::string reply) {
    if (run_id && !storage_error) {
      if (auto lost = take_trace_write_failure(*run_id)) storage_error = std::move(*lost);
    }
    if (!storage_error) {
      if (auto closed = finish_run(run_id, db, "completed", reply, std::nullopt)) {
        closed_as = "completed";
        return reply;
      } else {
        storage_error = closed.error().with_context("the run's result could not be stored");
      }
    }
    const std::string error = storage_error->to_string();
    close_failed(error);
    return error;
  }
  //! Ends the run "failed" with the error and returns the reply shown to the user.
  std::string failed(std::string reply, std::string error) {
    if (run_id && !storage_error) {
      if (auto lost = take_trace_write_failure(*run_id)) storage_error = std::move(*lost);
    }
    close_failed(error);
    return reply;
  }

 private:
  // Without the final response: when the disk is full, the smallest write has the best chance.
  void close_failed(const std::string& error) {
    closed_as = "failed";
    if (auto closed = finish_run(run_id, db, "failed", std::nullopt, error); !closed && !storage_error)
      storage_error = closed.error().with_context("the run's end could not be stored");
  }
};

}  // namespace kelvarin
