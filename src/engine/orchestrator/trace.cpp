/*
 * Writes a run's events and its closing status to the database, and remembers write failures in a
 * map shared by all runs. A failed event write does not stop the run: its error waits in the map
 * under the run id. RunState takes it out before closing the run, so a lost event can still change
 * "completed" into "failed"; taking it after the close would be too late for that.
 */
#include "engine/orchestrator/trace.h"

#include <map>
#include <mutex>

#include "backend/execution.h"
#include "support/log.h"

namespace kelvarin {

namespace {
Result<void> write_event(int64_t run_id, const DbHandle& db, int64_t number, std::string_view event_type,
                         std::string_view status, const EventFields& f) {
  return log_execution_event(db, run_id, number, std::string(event_type), std::string(status), f.domain, f.step_text,
                             f.tool_name, f.model, f.message, f.details);
}

// Failed trace writes by run, kept until the run ends: the writers are spread over the run's
// phases and the dispatcher, and none of them may let a lost event pass unnoticed.
std::mutex failures_mutex;
// Read and changed only with failures_mutex held. The database write happens outside the lock.
std::map<int64_t, Error> failures;

void note_failure(int64_t run_id, const Error& error) {
  std::lock_guard lock(failures_mutex);
  // try_emplace leaves an existing entry alone, so the first failure of a run is kept and later
  // ones do not replace it.
  failures.try_emplace(run_id, error.with_context("a trace event could not be stored"));
}
}  // namespace

void write_trace_event(int64_t run_id, const DbHandle& db, int64_t number, std::string_view event_type,
                       std::string_view status, const EventFields& fields, bool warn) {
  if (auto r = write_event(run_id, db, number, event_type, status, fields); !r) {
    if (warn) log::warn("⚠️  Failed to log execution event '{}': {}", event_type, r.error().to_string());
    note_failure(run_id, r.error());
  }
}

void log_run_event(std::optional<int64_t> run_id, const DbHandle& db, int64_t& sequence, std::string_view event_type,
                   std::string_view status, const EventFields& fields) {
  if (!run_id) return;
  // The increment happens before the outcome is known: with sequence at 5 the event gets number 5
  // and the next one 6, even if this write fails.
  write_trace_event(*run_id, db, sequence++, event_type, status, fields, true);
}

std::optional<Error> take_trace_write_failure(int64_t run_id) {
  std::lock_guard lock(failures_mutex);
  auto it = failures.find(run_id);
  if (it == failures.end()) return std::nullopt;
  // The error is moved out before the erase, which destroys the map's element and invalidates the
  // iterator.
  Error error = std::move(it->second);
  failures.erase(it);
  return error;
}

Result<void> finish_run(std::optional<int64_t> run_id, const DbHandle& db, std::string_view status,
                        const std::optional<std::string>& final_response,
                        const std::optional<std::string>& error_message) {
  // Having no run row counts as success, so RunState::complete still returns the reply.
  if (!run_id) return {};
  return finish_execution_run(db, *run_id, std::string(status), final_response, error_message);
}

}  // namespace kelvarin
