#pragma once
// The staged tool runtime: a private folder holding the Python tool scripts and support modules.
#include <string>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

//! Writes the support modules and every Python tool into the runtime folder; returns its path.
Result<std::string> stage_tool_runtime(const DbHandle& db);

}  // namespace kelvarin
