/*
 * Stores a run as one row that is inserted as running and later updated with its outcome, and its
 * trace as separate event rows tied to it by run_id. Callers start a run first, log events under
 * the returned id with sequence numbers of their own, then finish it. The readers pair shared SQL
 * fragments with one row decoder per record type, so the column order in each SELECT has to match
 * what its decoder reads.
 */
#include "backend/execution.h"

#include <algorithm>

#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::opt;

namespace {

// What read_execution_run_row reads.
constexpr const char* kRunColumns =
    "SELECT id, conversation_id, user_query, status, final_response, error_message, started_at, finished_at\n"
    "         FROM execution_runs\n";
// The sequence number orders the trace; created_at and id only settle events that share one.
// kRunEventsAfter compares the same three columns in the same order, so a change to one query's
// order needs the same change in the other, or a poll would skip or repeat events.
constexpr std::string_view kRunEvents =
    "SELECT id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, message, details, "
    "created_at\n         FROM execution_events\n         WHERE run_id = ?\n         ORDER BY sequence ASC, "
    "created_at ASC, id ASC";
// The events ordered after one event of the run; the index on (run_id, sequence, created_at, id)
// starts the read at that event, so a poll costs what is new.
constexpr std::string_view kRunEventsAfter =
    "SELECT id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, message, details, "
    "created_at\n         FROM execution_events\n         WHERE run_id = ? AND (sequence, created_at, id) > "
    "(SELECT sequence, created_at, id FROM execution_events WHERE id = ? AND run_id = ?)\n         ORDER BY "
    "sequence ASC, created_at ASC, id ASC";
// Follows kRunColumns and precedes a LIMIT clause; the line breaks at the ends of the fragments
// keep the joined SQL words apart.
constexpr const char* kNewestOfConversation =
    "         WHERE conversation_id = ?\n         ORDER BY started_at DESC, id DESC\n";

}  // namespace

// The id is drawn before the insert, so it can be returned without reading the row back. The row
// also records the owner id of the running process, and its 'running' status is what
// fail_interrupted_runs searches for.
Result<int64_t> start_execution_run(const DbHandle& db, int64_t conversation_id, const std::string& user_query) {
  const int64_t id = next_id(db);
  auto r =
      backend::execute(db,
                       "INSERT INTO execution_runs (id, conversation_id, user_query, status, run_owner) VALUES (?, "
                       "?, ?, 'running', ?)",
                       {id, conversation_id, user_query, opt(run_owner_id(db))});
  if (!r) return fail(r.error());
  return id;
}

// The sequence is stored as the caller gives it; nothing here numbers events or checks for a
// repeat. The values are bound by position, so they must stay in the order of the column list.
Result<void> log_execution_event(const DbHandle& db, int64_t run_id, int64_t sequence, const std::string& event_type,
                                 const std::string& status, const std::optional<std::string>& domain,
                                 const std::optional<std::string>& step_text,
                                 const std::optional<std::string>& tool_name, const std::optional<std::string>& model,
                                 const std::optional<std::string>& message, const std::optional<std::string>& details) {
  const int64_t id = next_id(db);
  return backend::execute(
      db,
      "INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, "
      "message, details)\n         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, run_id, sequence, event_type, status, opt(domain), opt(step_text), opt(tool_name), opt(model), opt(message),
       opt(details)});
}

// Replaces the status, response, error and finish time together, whatever the row held before: a
// second call for the same run overwrites the first outcome. An id without a row changes nothing.
Result<void> finish_execution_run(const DbHandle& db, int64_t run_id, const std::string& status,
                                  const std::optional<std::string>& final_response,
                                  const std::optional<std::string>& error_message) {
  return backend::execute(db,
                          "UPDATE execution_runs SET status = ?, final_response = ?, error_message = ?, finished_at = "
                          "CURRENT_TIMESTAMP WHERE id = ?",
                          {status, opt(final_response), opt(error_message), run_id});
}

// Time stamps have one-second resolution; the id (drawn in order) breaks ties so that "the
// latest" is the one started last.
Result<std::vector<ExecutionEvent>> list_execution_events(const DbHandle& db, int64_t run_id,
                                                          std::optional<int64_t> after) {
  // The run id is bound twice, the second time to look up the `after` event within this run. If
  // that event is missing or belongs to another run, the subquery yields no row, the comparison
  // becomes NULL and nothing is returned. With events (sequence, id) of (1, 10), (2, 11) and (2,
  // 12) logged in the same second, `after` 11 gives only 12.
  if (after) return backend::query_all(db, kRunEventsAfter, {run_id, *after, run_id}, read_execution_event_row);
  return backend::query_all(db, kRunEvents, {run_id}, read_execution_event_row);
}

// Uses the same queries, bindings and decoder as list_execution_events, so both deliver the same
// events in the same order.
Result<backend::RowCursor<ExecutionEvent>> open_execution_events(const DbHandle& db, int64_t run_id,
                                                                 std::optional<int64_t> after) {
  if (after)
    return backend::RowCursor<ExecutionEvent>::open(db, kRunEventsAfter, {run_id, *after, run_id},
                                                    read_execution_event_row);
  return backend::RowCursor<ExecutionEvent>::open(db, kRunEvents, {run_id}, read_execution_event_row);
}

Result<std::optional<ExecutionRun>> get_execution_run(const DbHandle& db, int64_t run_id) {
  return backend::query_optional(db, std::string(kRunColumns) + "         WHERE id = ?", {run_id},
                                 read_execution_run_row);
}

Result<std::vector<ExecutionRun>> list_execution_runs(const DbHandle& db, int64_t conversation_id, int64_t limit) {
  // SQLite reads a negative LIMIT as no limit at all, so a limit of 0 or -5 is raised to 1 rather
  // than passed on.
  return backend::query_all(db, std::string(kRunColumns) + kNewestOfConversation + "         LIMIT ?",
                            {conversation_id, std::max<int64_t>(limit, 1)}, read_execution_run_row);
}

Result<std::optional<std::string>> previous_run_domain(const DbHandle& db, int64_t conversation_id,
                                                       std::optional<int64_t> current_run) {
  // The inner query settles on one run before domains are looked at: if that run names no usable
  // domain the result is nullopt, and older runs are not tried. With runs 5, 6 and 7 started in
  // that order and 7 current, run 6 is chosen, and its domains 'orchestrator', '', 'files' give
  // 'files'.
  constexpr const char* kSql =
      "SELECT e.domain FROM execution_events e WHERE e.run_id = ("
      "  SELECT r.id FROM execution_runs r WHERE r.conversation_id = ? AND r.id IS NOT ?"
      "  ORDER BY r.started_at DESC, r.id DESC LIMIT 1)"
      " AND e.domain IS NOT NULL AND e.domain NOT IN ('', 'orchestrator') ORDER BY e.sequence LIMIT 1";
  // Without a current run NULL is bound, and `id IS NOT NULL` holds for every run, so the newest
  // one is taken. The operator `<>` would compare to NULL and match none.
  const db::Value current = current_run ? db::Value(*current_run) : db::Value(db::Null{});
  return backend::query_optional(db, kSql, {conversation_id, current},
                                 [](const db::Row& r) -> Result<std::string> { return r.text(0); });
}

Result<std::vector<ExecutionRun>> list_workflow_execution_runs(const DbHandle& db, int64_t workflow_run_id,
                                                               int64_t limit) {
  // The join goes through the conversation, so runs in it that the workflow did not start are
  // listed too. Both tables have a conversation_id, hence the qualified columns, which keep the
  // order of kRunColumns for the shared decoder.
  return backend::query_all(
      db,
      "SELECT er.id, er.conversation_id, er.user_query, er.status, er.final_response, er.error_message, "
      "er.started_at, er.finished_at\n         FROM execution_runs er\n         INNER JOIN workflow_runs wr ON "
      "wr.conversation_id = er.conversation_id\n         WHERE wr.id = ?\n         ORDER BY er.started_at DESC, "
      "er.id DESC\n         LIMIT ?",
      {workflow_run_id, std::max<int64_t>(limit, 1)}, read_execution_run_row);
}

}  // namespace kelvarin
