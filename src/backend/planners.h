#pragma once
// Domain planners.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Every planner by name (byte order), ties by id.
Result<std::vector<Planner>> list_planners(const DbHandle& db);
//! The planner of `domain`, or of "<domain>_planner": the first row either way.
Result<std::optional<Planner>> find_domain_planner(const DbHandle& db, const std::string& domain);
//! A new planner with the default chat model, the default version, empty instructions and code.
Result<int64_t> create_planner(const DbHandle& db, const std::string& name, const std::string& description,
                               const std::string& domain);
//! A new planner holding every field of `planner` but its id; without a model it takes the
//! default chat model, without a version the default one.
Result<int64_t> create_planner(const DbHandle& db, const Planner& planner);
Result<void> update_planner(const DbHandle& db, const Planner& planner);
Result<void> delete_planner(const DbHandle& db, int64_t planner_id);

}  // namespace kelvarin
