#pragma once
// Artifact recording: each distinct output a step's result names becomes a row of `artifacts`,
// tied to the conversation, the run, the domain and the step, with one trace event per step.
#include <cstdint>
#include <optional>
#include <string>

#include "db/db_handle.h"
#include "engine/orchestrator/supervisor_result.h"

namespace kelvarin {

struct ArtifactStep {
  int64_t conversation_id = 0;
  std::optional<int64_t> run_id;
  std::string domain;
  std::string step;
  std::string step_result_text;  //!< the content of image and file rows
};

//! Stores the result's artifacts in list order (blank and repeated entries skipped) and writes
//! "artifacts_recorded" when at least one row was stored. Returns the number stored.
int record_step_artifacts(const DbHandle& db, int64_t& sequence, const SupervisorResult& result,
                          const ArtifactStep& step);

}  // namespace kelvarin
