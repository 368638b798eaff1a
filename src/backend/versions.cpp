/*
 * Saves the content of agents and tools as tagged rows in the versions table and writes it back on
 * request. The snapshot functions read the current entity, serialize it and pass it to
 * create_version, which also puts the tag on the entity. The restores go the other way: they look
 * a version up by tag or by id and hand its content to write_back inside the same transaction. The
 * two directions must agree on the format, which is plain code for a tool and the text of
 * write_agent_info for an agent.
 */
#include "backend/versions.h"

#include <chrono>

#include <fmt/format.h>

#include "backend/agents.h"
#include "backend/query.h"
#include "backend/row_decoders.h"
#include "backend/tools.h"
#include "records/agent_info.h"
#include "records/datetime_text.h"

namespace kelvarin {

namespace {

// A tag may occur more than once for an entity, so the latest created_at wins and the higher id
// settles a tie.
constexpr const char* kContentLookup =
    "SELECT content FROM versions WHERE entity_type = ? AND entity_id = ? AND version_tag = ? ORDER BY created_at "
    "DESC, id DESC LIMIT 1";

Result<std::string> content_column(const db::Row& row) { return row_field::text(row, "content"); }

}  // namespace

Result<void> create_version(const DbHandle& db, const std::string& entity_type, int64_t entity_id,
                            const std::string& version_tag, const std::string& content, const std::string& changelog) {
  const int64_t id = next_id(db);
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    if (auto r = backend::execute(c,
                                  "INSERT INTO versions (id, entity_type, entity_id, version_tag, content, changelog) "
                                  "VALUES (?, ?, ?, ?, ?, ?)",
                                  {id, entity_type, entity_id, version_tag, content, changelog});
        !r)
      return r;
    // Only the version label changes here; the code was not touched, so there is no acting check
    // and updated_at stays as it was.
    if (entity_type == "tool")
      return backend::execute(c, "UPDATE tools SET version = ? WHERE id = ?", {version_tag, entity_id});
    if (entity_type == "agent")
      return backend::execute(c, "UPDATE agents SET version = ? WHERE id = ?", {version_tag, entity_id});
    return {};
  });
}

Result<void> snapshot_agent_version(const DbHandle& db, int64_t agent_id, const std::string& version_tag,
                                    const std::string& changelog) {
  // Finds the agent by scanning the full list, so the snapshot is built from the same decoded
  // agent that list_agents returns. An unknown id fails before any version is stored.
  auto agents = list_agents(db);
  if (!agents) return fail(agents.error());
  for (const auto& agent : *agents) {
    if (agent.id == agent_id)
      return create_version(db, "agent", agent_id, version_tag, write_agent_info(agent), changelog);
  }
  return fail(backend::missing("agent", agent_id));
}

Result<void> snapshot_tool_version(const DbHandle& db, int64_t tool_id, const std::string& version_tag,
                                   const std::string& changelog) {
  auto tools = list_tools(db);
  if (!tools) return fail(tools.error());
  for (const auto& tool : *tools) {
    if (tool.id == tool_id) return create_version(db, "tool", tool_id, version_tag, tool.code, changelog);
  }
  return fail(backend::missing("tool", tool_id));
}

Result<void> snapshot_tool_code(const DbHandle& db, int64_t tool_id, const std::string& code,
                                const std::string& version_tag, const std::string& changelog) {
  ToolFields change;
  change.code = code;
  // Must come first, because the snapshot takes its content from the stored row and would
  // otherwise save the old code. An edit refused here leaves no version behind.
  if (auto r = update_tool_fields(db, tool_id, change); !r) return r;
  return snapshot_tool_version(db, tool_id, version_tag, changelog);
}

// Leaves the content out of the query; get_version_content or get_version_by_id fetches it for a
// single version.
Result<std::vector<VersionSummary>> list_versions(const DbHandle& db, const std::string& entity_type,
                                                  int64_t entity_id) {
  return backend::query_all(db,
                            "SELECT id, version_tag, changelog, created_at FROM versions WHERE entity_type = ? AND "
                            "entity_id = ? ORDER BY created_at DESC, id DESC",
                            {entity_type, entity_id}, read_version_summary_row);
}

Result<std::optional<std::string>> get_version_content(const DbHandle& db, const std::string& entity_type,
                                                       int64_t entity_id, const std::string& version_tag) {
  return backend::query_optional(db, kContentLookup, {entity_type, entity_id, version_tag}, content_column);
}

namespace {

// Writes a version's content back into its entity: a tool's code, or an agent's fields (not its
// tool links); the entity's version becomes the tag.
Result<void> write_back(db::Connection& c, const std::string& entity_type, int64_t entity_id,
                        const std::string& version_tag, const std::string& content) {
  if (entity_type == "tool") {
    // Restoring code changes what the tool runs, so it obeys the same refusal as an edit. Only the
    // code is compared: a version whose code equals the stored code can be restored while the
    // agent acts, and just the tag and updated_at change.
    if (auto waits = unless_acting_changes(c, entity_id, ToolFields{.code = content}); !waits) return waits;
    return backend::execute(c, "UPDATE tools SET version = ?, code = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                            {version_tag, content, entity_id});
  }
  if (entity_type == "agent") {
    // Parsed before the update, so content that cannot be read as an agent fails without changing
    // the row.
    auto agent = parse_agent_info(content);
    if (!agent) return fail(agent.error());
    return backend::execute(c,
                            "UPDATE agents\n             SET version = ?, name = ?, description = ?, instructions = "
                            "?, model = ?, domain = ?, code = ?, updated_at = CURRENT_TIMESTAMP\n             WHERE "
                            "id = ?",
                            {version_tag, agent->name, agent->description, agent->instructions, agent->model,
                             agent->domain, backend::opt(agent->code), entity_id});
  }
  // Other entity types have no row to write to, so restoring one of their stored versions succeeds
  // without effect.
  return {};
}

Result<VersionPick> pick_row(const db::Row& row) {
  auto tag = row_field::text(row, "version_tag");
  if (!tag) return fail(tag.error());
  auto content = row_field::text(row, "content");
  if (!content) return fail(content.error());
  return VersionPick{std::move(*tag), std::move(*content)};
}

// The id is matched together with the entity, so the id of another entity's version finds nothing.
constexpr const char* kPickLookup =
    "SELECT version_tag, content FROM versions WHERE entity_type = ? AND entity_id = ? AND id = ?";

}  // namespace

Result<void> restore_version(const DbHandle& db, const std::string& entity_type, int64_t entity_id,
                             const std::string& version_tag) {
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // An outer error means the lookup failed, while an empty inner value means no version has that
    // tag; only the latter becomes a not-found error.
    auto content = backend::query_optional(c, kContentLookup, {entity_type, entity_id, version_tag}, content_column);
    if (!content) return fail(content.error());
    if (!*content)
      return fail(ErrorKind::kNotFound, "version '" + version_tag + "' of " + entity_type + " " +
                                            std::to_string(entity_id) + " does not exist");
    return write_back(c, entity_type, entity_id, version_tag, **content);
  });
}

Result<std::optional<VersionPick>> get_version_by_id(const DbHandle& db, const std::string& entity_type,
                                                     int64_t entity_id, int64_t version_id) {
  return backend::query_optional(db, kPickLookup, {entity_type, entity_id, version_id}, pick_row);
}

Result<VersionPick> restore_version_by_id(const DbHandle& db, const std::string& entity_type, int64_t entity_id,
                                          int64_t version_id) {
  // Declared outside the lambda because the transaction's result carries no value. It is filled
  // before write_back uses it and returned only when the whole transaction succeeded.
  VersionPick picked;
  auto r = backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    auto found = backend::query_optional(c, kPickLookup, {entity_type, entity_id, version_id}, pick_row);
    if (!found) return fail(found.error());
    if (!*found)
      return fail(ErrorKind::kNotFound, "version " + std::to_string(version_id) + " of " + entity_type + " " +
                                            std::to_string(entity_id) + " does not exist");
    picked = std::move(**found);
    return write_back(c, entity_type, entity_id, picked.version_tag, picked.content);
  });
  if (!r) return fail(r.error());
  return picked;
}

// At 07:08:09 UTC the tag ends in 070809. Two snapshots within that second share a tag, and
// restoring by tag then takes the newer one, while restore_version_by_id can reach either.
std::string snapshot_tag_now() {
  return "snapshot-" + datetime_text::utc_text(std::chrono::system_clock::now(), "%Y%m%d%H%M%S");
}

}  // namespace kelvarin
