/*
 * Takes a work item through the engine in two halves. begin_work_item_run marks the item in
 * progress, joins its prompt with its source artifacts and stores the result as a user message;
 * finish_work_item_run sends that same text to the engine, stores the reply and writes the outcome
 * on the item. The first must succeed before the second is called, because its start record
 * carries the item and the request across. The small helpers turn stored text into ids and times
 * and sum up a run for the item.
 */
#include "engine/system/work_item_run.h"

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/interrupted_runs.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "engine/system/process_request.h"
#include "records/context_refs.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log_failure.h"

namespace kelvarin {

namespace {

constexpr size_t kExcerptCodePoints = 220;

}  // namespace

std::vector<int64_t> parse_source_artifact_ids(const std::optional<std::string>& json) {
  if (!json) return {};
  // With exceptions switched off, malformed text gives a discarded value, which the next line
  // turns into an empty list.
  const Json parsed = Json::parse(*json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<int64_t> ids;
  for (const Json& v : parsed) {
    // One entry of another kind voids the whole list: [3, "x"] gives no ids, not 3.
    if (!v.is_number_integer()) return {};
    ids.push_back(v.get<int64_t>());
  }
  return ids;
}

std::string format_run_time(std::string_view stored) {
  // "YYYY-MM-DD?HH:MM:SS" then an optional fraction; a zone suffix is dropped.
  if (stored.size() < 19) return std::string(stored);
  // The first 19 characters run up to the seconds, and index 10 is the separator. A time ending in
  // "T10:20:30.25Z" thus comes out ending in " 10:20:30.25". Shorter text was returned unchanged
  // above.
  std::string out(stored.substr(0, 19));
  out[10] = ' ';
  size_t i = 19;
  if (i < stored.size() && stored[i] == '.') {
    size_t j = i + 1;
    while (j < stored.size() && stored[j] >= '0' && stored[j] <= '9') ++j;
    // A dot with no digit after it is dropped.
    if (j > i + 1) out += stored.substr(i, j - i);
  }
  return out;
}

WorkItemRuntimeMetadata work_item_runtime_metadata(const ExecutionRun& run, const std::vector<int64_t>& artifact_ids,
                                                   const std::string& reply) {
  // A final response of blanks alone counts as none, but a real one is excerpted untrimmed.
  const bool has_final = run.final_response && !text::trim(*run.final_response).empty();
  const std::string& response = has_final ? *run.final_response : reply;
  WorkItemRuntimeMetadata meta;
  meta.latest_run_id = run.id;
  meta.latest_run_status = run.status;
  meta.latest_artifact_ids = artifact_ids;
  meta.latest_response_excerpt = text::take_chars(response, kExcerptCodePoints);
  meta.last_executed_at = format_run_time(run.finished_at ? *run.finished_at : run.started_at);
  return meta;
}

Result<WorkItemRunStart> begin_work_item_run(const DbHandle& db, int64_t work_item_id) {
  // Two layers: the outer result fails when the lookup fails, the inner value is empty when the
  // item is gone.
  auto found = get_work_item(db, work_item_id);
  if (!found) return tl::unexpected(found.error());
  if (!*found)
    return tl::unexpected(
        Error(ErrorKind::kNotFound, "work item " + std::to_string(work_item_id) + " no longer exists"));
  WorkItemRunStart start{std::move(**found), 0, {}};
  // The marker tells a later start-up that this run was lost if the program dies before its end.
  // What the last run left stays beside it, so that a page opened meanwhile still shows it.
  WorkItemRuntimeMetadata underway;
  if (start.item.metadata_json)
    if (auto last = read_work_item_runtime_metadata(*start.item.metadata_json)) underway = std::move(*last);
  // Only the status changes; the previous run's id, artifacts, excerpt and time are written back
  // as read.
  underway.latest_run_status = kWorkItemRunUnderway;
  if (auto marked =
          update_work_item_runtime(db, work_item_id, "in_progress", write_work_item_runtime_metadata(underway));
      !marked)
    return tl::unexpected(marked.error().with_context("the work item could not be marked in progress"));

  // One failed lookup drops the whole artifact context; a vanished artifact is just skipped.
  std::vector<Artifact> artifacts;
  for (int64_t id : parse_source_artifact_ids(start.item.source_artifact_ids_json)) {
    auto artifact = get_artifact(db, id);
    if (!artifact) {
      artifacts.clear();
      break;
    }
    if (*artifact) artifacts.push_back(std::move(**artifact));
  }
  start.request = build_work_item_context(start.item.prompt, artifacts, &start.item);

  // Stored after the marker, so an item that could not be marked gets no message. If storing
  // fails, the item is moved on to "blocked" instead of staying in progress with no run behind it.
  auto message = save_message(db, start.item.conversation_id, "user", start.request, false);
  if (!message) {
    log::if_failed("the work item could not be marked blocked", update_work_item_status(db, work_item_id, "blocked"));
    return tl::unexpected(message.error());
  }
  start.user_message_id = *message;
  return start;
}

Result<WorkItemRunOutcome> finish_work_item_run(const EngineHandle& engine, const WorkItemRunStart& start,
                                                const std::function<void(std::string_view)>& phase,
                                                std::stop_token stop) {
  const DbHandle& db = engine.db;
  const int64_t conversation = start.item.conversation_id;
  // Starts as "blocked", so every path that does not reach "done" below leaves it that way.
  WorkItemRunOutcome outcome{"blocked", std::nullopt, std::nullopt, std::nullopt, {}};

  // `phase` must hold a callable; calling an empty std::function throws.
  phase("engine");
  RunOutcome run = process_request(engine, conversation, start.request, stop);
  outcome.run_id = run.run_id;
  phase("reply");
  // Holds the first storage failure. A reply that cannot be stored fills it only when the run
  // itself reported none.
  std::optional<Error> lost = std::move(run.storage_error);
  if (auto saved = save_message(db, conversation, "assistant", run.reply, false)) {
    outcome.reply_message_id = *saved;
  } else {
    Error error = saved.error().with_context("the reply could not be stored");
    // The run must not read "completed" for an answer the conversation does not have.
    if (run.run_id)
      log::if_failed("the run could not be marked failed",
                     finish_execution_run(db, *run.run_id, "failed", std::nullopt, error.to_string()));
    if (!lost) lost = std::move(error);
  }

  // The run this request reported, not the conversation's newest: a chat or another work item
  // of the same conversation may have started one meanwhile.
  std::optional<ExecutionRun> row;
  // Read after the reply is stored, so that a run just marked "failed" is summed up with that
  // status. A failed lookup counts as no row.
  if (run.run_id) {
    if (auto got = get_execution_run(db, *run.run_id); got && *got) row = std::move(**got);
  }
  if (!row) {
    outcome.reason = lost ? lost->to_string() : "the request recorded no execution run";
  } else {
    std::vector<int64_t> artifact_ids;
    if (auto artifacts = list_run_artifacts(db, row->id))
      for (const Artifact& a : *artifacts) artifact_ids.push_back(a.id);
    outcome.metadata_json = write_work_item_runtime_metadata(work_item_runtime_metadata(*row, artifact_ids, run.reply));
    // Both tests are needed: the row can still read "completed" when marking it failed did not
    // work either.
    if (row->status == "completed" && !lost) {
      outcome.status = "done";
    } else {
      outcome.reason = "run " + std::to_string(row->id) + " ended with status \"" + row->status + "\"";
      if (row->error_message && !text::trim(*row->error_message).empty()) outcome.reason += ": " + *row->error_message;
    }
  }
  // Written even after a storage failure, to take the item out of "in_progress". The earlier
  // failure is then returned ahead of one from this write.
  auto written = update_work_item_runtime(db, start.item.id, outcome.status, outcome.metadata_json);
  if (lost) return tl::unexpected(std::move(*lost));
  if (!written) return tl::unexpected(written.error().with_context("the work item's outcome could not be stored"));
  return outcome;
}

}  // namespace kelvarin
