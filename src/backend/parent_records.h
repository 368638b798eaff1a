#pragma once
// The record a list read or a reference names must be there: an unknown parent id is a 404 in
// words, never an empty list that looks like a parent with no children.
#include <cstdint>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

enum class ParentKind { kConversation, kExecutionRun, kAgent, kTool, kWorkflow, kSupervisor, kArtifact };

//! Fails with "<kind> <id> does not exist" (not found) when no such record is stored.
Result<void> require_record(const DbHandle& db, ParentKind kind, int64_t id);

}  // namespace kelvarin
