/*
 * Gives snowflake ids to settings and agent-tool rows that have none, and replaces short agent ids
 * along with the columns that refer to them. All the row changes happen in one transaction on one
 * leased connection, so a failure does not leave an agent half moved. Foreign key checks are
 * switched off before it starts, because a reference and its agent differ for a moment while an id
 * is replaced.
 */
#include "db/id_backfill.h"

#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "support/log.h"

namespace kelvarin {

namespace {

// Every row `sql` answers, each read by `read`.
template <typename T, typename Read>
Result<std::vector<T>> read_rows(db::Connection& c, const char* sql, Read read) {
  // Reads the whole result before returning, so the updates that follow do not change a table
  // while a query is still stepping through it.
  std::vector<T> out;
  auto r = c.query(sql, {}, [&](const db::Row& row) {
    out.push_back(read(row));
    return true;
  });
  if (!r) return fail(r.error());
  return out;
}

}  // namespace

Result<void> backfill_snowflake_ids(const DbHandle& db) {
  auto lease = db.pool->acquire();
  if (!lease) return fail(lease.error());
  db::Connection& c = **lease;
  if (auto r = c.exec("PRAGMA foreign_keys = OFF"); !r) return r;
  auto done = c.transaction([&]() -> Result<void> {
    log::info("🔄 Backfilling Missing Snowflake IDs...");
    auto keys = read_rows<std::string>(c, "SELECT key FROM settings WHERE id IS NULL",
                                       [](const db::Row& row) { return row.text(0); });
    if (!keys) return fail(keys.error());
    for (const auto& key : *keys) {
      if (auto r = c.execute("UPDATE settings SET id = ? WHERE key = ?", {next_id(db), key}); !r)
        return fail(r.error());
    }
    auto links =
        read_rows<std::pair<int64_t, int64_t>>(c, "SELECT agent_id, tool_id FROM agent_tools WHERE id IS NULL",
                                               [](const db::Row& row) { return std::pair(row.i64(0), row.i64(1)); });
    if (!links) return fail(links.error());
    // These rows have no id to be found by, so the pair of agent and tool picks out the row to
    // update.
    for (const auto& [agent, tool] : *links) {
      if (auto r =
              c.execute("UPDATE agent_tools SET id = ? WHERE agent_id = ? AND tool_id = ?", {next_id(db), agent, tool});
          !r)
        return fail(r.error());
    }
    // The bound is 10^18, so ids of up to 18 digits are replaced: agent 7 gets a new id, while one
    // with 19 digits stays.
    auto short_ids = read_rows<int64_t>(c, "SELECT id FROM agents WHERE id < 1000000000000000000",
                                        [](const db::Row& row) { return row.i64(0); });
    if (!short_ids) return fail(short_ids.error());
    // Every reference moves with the agent, so no link is left pointing at the old id.
    static const char* kReferences[] = {
        "UPDATE agent_tools SET agent_id = ? WHERE agent_id = ?",
        "UPDATE supervisor_agents SET agent_id = ? WHERE agent_id = ?",
        "UPDATE agent_planners SET agent_id = ? WHERE agent_id = ?",
        "UPDATE versions SET entity_id = ? WHERE entity_id = ? AND entity_type = 'agent'",
        "UPDATE supervisors SET verification_agent_id = ? WHERE verification_agent_id = ?",
        "UPDATE agents SET id = ? WHERE id = ?",
    };
    for (const int64_t old_id : *short_ids) {
      // Drawn once per agent and bound to each statement, so all references land on the same new
      // id. Any statement added to the list must take the new id first and the old one second.
      const int64_t new_id = next_id(db);
      for (const char* sql : kReferences) {
        if (auto r = c.execute(sql, {new_id, old_id}); !r) return fail(r.error());
      }
      log::info("✅ Migrated agent ID {} -> {}", old_id, new_id);
    }
    return {};
  });
  if (!done) return done;
  return c.exec("PRAGMA foreign_keys = ON");
}

}  // namespace kelvarin
