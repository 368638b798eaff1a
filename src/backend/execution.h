#pragma once
// Execution runs and their numbered trace events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/row_cursor.h"
#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Inserts a run with status "running"; returns its id.
Result<int64_t> start_execution_run(const DbHandle& db, int64_t conversation_id, const std::string& user_query);
Result<void> log_execution_event(const DbHandle& db, int64_t run_id, int64_t sequence, const std::string& event_type,
                                 const std::string& status, const std::optional<std::string>& domain,
                                 const std::optional<std::string>& step_text,
                                 const std::optional<std::string>& tool_name, const std::optional<std::string>& model,
                                 const std::optional<std::string>& message, const std::optional<std::string>& details);
Result<void> finish_execution_run(const DbHandle& db, int64_t run_id, const std::string& status,
                                  const std::optional<std::string>& final_response,
                                  const std::optional<std::string>& error_message);
//! Events of a run by sequence, then time, then id; with `after`, only those ordered after that
//! event (none when it is no event of this run).
Result<std::vector<ExecutionEvent>> list_execution_events(const DbHandle& db, int64_t run_id,
                                                          std::optional<int64_t> after = std::nullopt);
//! The same events one at a time, for an answer written while they are read.
Result<backend::RowCursor<ExecutionEvent>> open_execution_events(const DbHandle& db, int64_t run_id,
                                                                 std::optional<int64_t> after = std::nullopt);
//! One run by id, or nullopt.
Result<std::optional<ExecutionRun>> get_execution_run(const DbHandle& db, int64_t run_id);
//! Runs of a conversation, newest first; at least one row is asked for.
Result<std::vector<ExecutionRun>> list_execution_runs(const DbHandle& db, int64_t conversation_id, int64_t limit);
//! The first domain the trace of the conversation's newest run other than `current_run` names
//! (orchestrator and empty domains aside), or nullopt.
Result<std::optional<std::string>> previous_run_domain(const DbHandle& db, int64_t conversation_id,
                                                       std::optional<int64_t> current_run);
//! Runs of the conversation a workflow run is tied to, newest first.
Result<std::vector<ExecutionRun>> list_workflow_execution_runs(const DbHandle& db, int64_t workflow_run_id,
                                                               int64_t limit);

}  // namespace kelvarin
