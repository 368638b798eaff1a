#pragma once
// The supervisor of a domain, read with every column the run's record holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin::dispatcher {

//! The supervisor whose domain is exactly `domain`, or nothing.
Result<std::optional<Supervisor>> lookup_supervisor(const DbHandle& db, const std::string& domain);
//! The distinct tools of the supervisor's agents, in the order the database returns them.
Result<std::vector<Tool>> load_supervisor_tools(const DbHandle& db, int64_t supervisor_id);

}  // namespace kelvarin::dispatcher
