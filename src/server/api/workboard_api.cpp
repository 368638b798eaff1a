/*
 * Handlers for the workboard: create, read, move and run work items, and read or open artifacts.
 * Creating an item or changing its status writes first and then reads the row again, so the answer
 * shows what is stored. A run has two halves: begin_work_item_run works within the request and
 * yields the ids the answer needs, then a job calls finish_work_item_run. Jobs are keyed by work
 * item, which is how a repeated request finds the one already active.
 */
#include "server/api/workboard_api.h"

#include <array>
#include <algorithm>

#include "backend/artifacts.h"
#include "backend/work_items.h"
#include "engine/system/artifact_file.h"
#include "engine/system/work_item_run.h"
#include "server/api/record_json.h"
#include "support/json.h"
#include "support/json_or_null.h"

namespace kelvarin::server {

namespace {

// The error text in handle_set_work_item_status spells out these names again, so change both
// together. New items are created as "queued", which must stay in the list.
constexpr std::array<std::string_view, 4> kBoardStatuses = {"queued", "in_progress", "done", "blocked"};

// Reads an item back after a write. The outer result fails on a read error, while an empty
// optional inside it means the row is gone, which is possible if it was deleted since the write.
ApiResult work_item_json(const DbHandle& db, int64_t id) {
  auto item = get_work_item(db, id);
  if (!item) return api_fail(item.error());
  if (!*item) return api_fail(ApiErrorType::kNotFound, "work item " + std::to_string(id) + " no longer exists");
  return to_json(**item);
}

// Item 7 gives "work_item:7". The search for an active job and the start of a new one must use
// this same key, or a running job would not be found.
std::string job_key(int64_t work_item_id) { return "work_item:" + std::to_string(work_item_id); }

}  // namespace

ApiResult handle_create_work_item(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(conversation_id, args.id("conversation_id"));
  KELVARIN_READ(title, args.string("title"));
  KELVARIN_READ(brief, args.optional_string("brief"));
  KELVARIN_READ(surface_kind, args.string("surface_kind"));
  KELVARIN_READ(assigned_domain, args.optional_string("assigned_domain"));
  KELVARIN_READ(prompt, args.string("prompt"));
  KELVARIN_READ(source_ids, args.id_list("source_artifact_ids"));
  const DbHandle& db = *ctx.state->db;

  Json ids = Json::array();
  // The ids go in as numbers, so 3 and 5 are stored as the text [3,5]; an empty list is stored as
  // [].
  for (int64_t id : *source_ids) ids.push_back(id);
  auto id = create_work_item(db, *conversation_id, *title, *brief, "queued", *surface_kind, *assigned_domain, *prompt,
                             to_compact(ids), std::nullopt);
  if (!id) return api_fail(id.error());
  // The row the insert made, by the id it returned; later writes change that same row.
  return work_item_json(db, *id);
}

ApiResult handle_set_work_item_status(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("work_item_id"));
  KELVARIN_READ(status, args.string("status"));
  // Compares the exact text before touching the database, so "Done" is refused while "done"
  // passes.
  if (std::find(kBoardStatuses.begin(), kBoardStatuses.end(), *status) == kBoardStatuses.end())
    return api_fail(ApiErrorType::kInvalidRequest, "status must be one of queued, in_progress, done, blocked");
  const DbHandle& db = *ctx.state->db;
  if (auto r = update_work_item_status(db, *id, *status); !r) return api_fail(r.error());
  return work_item_json(db, *id);
}

ApiResult handle_get_work_item(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("work_item_id"));
  auto item = get_work_item(*ctx.state->db, *id);
  if (!item) return api_fail(item.error());
  // A missing row is a successful read with nothing in it, so it needs this check of its own to
  // become a not-found answer.
  if (!*item) return api_fail(ApiErrorType::kNotFound, "work item " + std::to_string(*id) + " does not exist");
  return to_json(**item);
}

ApiResult handle_get_artifact(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("artifact_id"));
  auto artifact = get_artifact(*ctx.state->db, *id);
  if (!artifact) return api_fail(artifact.error());
  if (!*artifact) return api_fail(ApiErrorType::kNotFound, "artifact " + std::to_string(*id) + " does not exist");
  return to_json(**artifact);
}

ApiResult handle_open_artifact_file(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("artifact_id"));
  // Only the id is passed on; the request names no path, and finding the file is left to
  // open_artifact_file.
  if (auto r = open_artifact_file(*ctx.state->db, *id); !r) return api_fail(r.error());
  return Json{{"opened", true}};
}

ApiResult handle_run_work_item(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("work_item_id"));
  // One run per work item at a time: a second click while it runs gets the running job.
  if (auto active = ctx.jobs.list_active("run_work_item", job_key(*id)); !active.empty())
    return Json{{"job_id", active.front().id}, {"work_item_id", id_to_json(*id)}, {"already_running", true}};

  // Runs before the job starts, because the job's details and the answer both need the user
  // message id. A failure here goes straight back to the caller and no job is created.
  auto start = begin_work_item_run(*ctx.state->db, *id);
  if (!start) return api_fail(start.error());
  // Kept as a local and copied into the job, since the answer below still reads it after the job
  // has started.
  const WorkItemRunStart started = std::move(*start);
  JobSpec spec{"run_work_item", job_key(*id),
               Json{{"work_item_id", id_to_json(*id)},
                    {"conversation_id", id_to_json(started.item.conversation_id)},
                    {"user_message_id", id_to_json(started.user_message_id)}}};
  // Copied out so that the job does not reach back into ctx, which belongs to this request.
  auto engine = ctx.state->engine;
  const std::string job_id = ctx.jobs.start(std::move(spec), [engine, started](JobControl& job) -> Result<Json> {
    // Phase changes are passed on to the job as they come, and job.stop lets the run see a request
    // to stop. The callback holds job by reference, so it must not be called after the job's
    // function has returned.
    auto outcome = finish_work_item_run(
        *engine, started, [&job](std::string_view phase) { job.set_phase(std::string(phase)); }, job.stop);
    // An error here becomes the job's failure. The caller already has its answer by then, so it
    // learns of this only through the job.
    if (!outcome) return tl::unexpected(outcome.error());
    return Json{{"work_item_id", id_to_json(started.item.id)},
                {"conversation_id", id_to_json(started.item.conversation_id)},
                {"status", outcome->status},
                {"run_id", id_to_json(outcome->run_id)},
                {"metadata_json", json_or_null(outcome->metadata_json)},
                {"reply_message_id", id_to_json(outcome->reply_message_id)},
                {"reason", outcome->reason}};
  });
  return Json{{"job_id", job_id},
              {"work_item_id", id_to_json(*id)},
              {"conversation_id", id_to_json(started.item.conversation_id)},
              {"user_message_id", id_to_json(started.user_message_id)},
              {"already_running", false}};
}

}  // namespace kelvarin::server
