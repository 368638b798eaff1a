#pragma once
// Runs that a process left "running" when it stopped (killed, crashed, switched off): nothing
// will ever finish them, so start-up ends them "failed". Runs of a process that still lives
// (another window, --serve or command line on the same folder) are its own to finish.
#include <cstdint>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! The error an interrupted run ends with.
inline constexpr const char* kInterruptedRunError = "The program stopped during this run.";
//! The error of a run the user cancelled before its engine part began.
inline constexpr const char* kCancelledRunError = "The run was cancelled before it began.";

//! What a work item's latest-run status reads while "Run Now" carries it; the sweep looks for it.
inline constexpr const char* kWorkItemRunUnderway = "running";

struct InterruptedRuns {
  int64_t execution_runs = 0;
  int64_t workflow_runs = 0;
  int64_t workflow_step_runs = 0;
  int64_t work_items = 0;
};

//! Ends every execution run, workflow run and workflow step run still "running" whose owner is
//! gone (or that names none) as "failed" with kInterruptedRunError, in one transaction. A work
//! item left "in_progress" by a "Run Now" of a gone owner (its latest-run status still
//! kWorkItemRunUnderway) becomes "blocked", its metadata naming the failed run and the reason.
//! Work items put "in_progress" by hand stay.
Result<InterruptedRuns> fail_interrupted_runs(const DbHandle& db);

}  // namespace kelvarin
