#pragma once
// Rows written before every table had snowflake ids get them; short agent ids are re-keyed with
// every reference to them.
#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! Gives ids to settings and agent-tool rows that lack one and re-keys short agent ids.
Result<void> backfill_snowflake_ids(const DbHandle& db);

}  // namespace kelvarin
