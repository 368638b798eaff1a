#pragma once
// Saved versions of agents and tools: snapshots, listings and restores.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

//! Stores a version and makes its tag the entity's current version ("agent" or "tool"; any other
//! type is stored without touching an entity). Both writes happen or neither.
Result<void> create_version(const DbHandle& db, const std::string& entity_type, int64_t entity_id,
                            const std::string& version_tag, const std::string& content, const std::string& changelog);
//! Stores the agent as compact JSON; fails with "Agent not found".
Result<void> snapshot_agent_version(const DbHandle& db, int64_t agent_id, const std::string& version_tag,
                                    const std::string& changelog);
//! Stores the tool's code; fails with "Tool not found".
Result<void> snapshot_tool_version(const DbHandle& db, int64_t tool_id, const std::string& version_tag,
                                   const std::string& changelog);
//! Stores `code` on the tool, then snapshots it; "Tool not found" when no row has that id.
Result<void> snapshot_tool_code(const DbHandle& db, int64_t tool_id, const std::string& code,
                                const std::string& version_tag, const std::string& changelog);
//! Versions of an entity, newest first (ties: newer id first).
Result<std::vector<VersionSummary>> list_versions(const DbHandle& db, const std::string& entity_type,
                                                  int64_t entity_id);
//! The content of the newest version with that tag, or nullopt.
Result<std::optional<std::string>> get_version_content(const DbHandle& db, const std::string& entity_type,
                                                       int64_t entity_id, const std::string& version_tag);
//! Writes a stored version back into the entity's row; a not-found error when there is none.
Result<void> restore_version(const DbHandle& db, const std::string& entity_type, int64_t entity_id,
                             const std::string& version_tag);

//! One version of an entity picked by its id (tags repeat within a second; ids do not).
struct VersionPick {
  std::string version_tag;
  std::string content;
};
//! The version with that id of that entity, or nullopt.
Result<std::optional<VersionPick>> get_version_by_id(const DbHandle& db, const std::string& entity_type,
                                                     int64_t entity_id, int64_t version_id);
//! Writes the version with that id back into the entity's row and answers what it wrote; the
//! not-found error when that entity has no such version.
Result<VersionPick> restore_version_by_id(const DbHandle& db, const std::string& entity_type, int64_t entity_id,
                                          int64_t version_id);

//! The tag the workshops give a snapshot: "snapshot-" + UTC time as YYYYmmddHHMMSS.
std::string snapshot_tag_now();

}  // namespace kelvarin
