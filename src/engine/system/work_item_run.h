#pragma once
// "Run Now" on a work item: its prompt with its context block goes through the engine like a typed
// message, and the run it made is summed up on the work item (status and latest-run metadata).
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_handle.h"
#include "records/rows.h"
#include "records/work_item_metadata.h"
#include "support/error.h"

namespace kelvarin {

//! The ids of `source_artifact_ids_json` when it is a JSON array of integers; otherwise none.
std::vector<int64_t> parse_source_artifact_ids(const std::optional<std::string>& json);

//! A stored time as "YYYY-MM-DD HH:MM:SS", with the fraction of the second only when stored.
std::string format_run_time(std::string_view stored);

//! The latest-run summary written on a work item: the run's final response (the reply when it has
//! none) as the excerpt, and the time it finished (or started) as the time.
WorkItemRuntimeMetadata work_item_runtime_metadata(const ExecutionRun& run, const std::vector<int64_t>& artifact_ids,
                                                   const std::string& reply);

struct WorkItemRunStart {
  WorkItem item;
  int64_t user_message_id = 0;
  std::string request;  //!< the prompt with its context marker lines, as stored
};

//! Marks the work item "in_progress" and stores the user message with its context block. A work
//! item that is gone fails; a message that cannot be stored leaves the item "blocked" and fails.
Result<WorkItemRunStart> begin_work_item_run(const DbHandle& db, int64_t work_item_id);

struct WorkItemRunOutcome {
  std::string status;                        //!< "done" or "blocked"
  std::optional<std::string> metadata_json;  //!< none when the request made no run row
  std::optional<int64_t> run_id;
  std::optional<int64_t> reply_message_id;
  std::string reason;  //!< why it is blocked; empty when done
};

//! The job's part: the engine run, the reply, and the outcome of the run this request made
//! (never merely the conversation's newest run) written on the work item. A write that failed
//! fails it with the storage error, the run and the work item then reading the failure as far
//! as they can still be written.
Result<WorkItemRunOutcome> finish_work_item_run(const EngineHandle& engine, const WorkItemRunStart& start,
                                                const std::function<void(std::string_view)>& phase,
                                                std::stop_token stop);

}  // namespace kelvarin
