#pragma once
// A database filled the way a long-used one is: many conversations, each with its messages, runs,
// trace events, artifacts and work items, plus workflows with their runs. Rows are written by a
// few set-wise statements so that a million of them take seconds, not minutes.
#include <cstdint>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin::testing {

struct PolledDataShape {
  int64_t conversations = 10;
  int64_t messages_per_conversation = 100;
  int64_t runs_per_conversation = 10;
  int64_t events_per_run = 10;
  int64_t artifacts_per_run = 1;
  int64_t work_items_per_conversation = 5;
  int64_t attachment_every_nth_message = 10;
  int64_t workflows = 10;
  int64_t steps_per_workflow = 5;
  int64_t runs_per_workflow = 10;
};

//! The rows a page would look at: a conversation in the middle of the table, its latest run, and
//! likewise a workflow and its latest run.
struct PolledDataIds {
  int64_t conversation = 0;
  int64_t run = 0;
  int64_t message = 0;
  int64_t workflow = 0;
  int64_t workflow_run = 0;
};

Result<PolledDataIds> fill_polled_data(const DbHandle& db, const PolledDataShape& shape);

}  // namespace kelvarin::testing
