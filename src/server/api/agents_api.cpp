/*
 * Serves the edits of agents and the stored versions of agents and tools. A handler reads its
 * arguments first, makes its backend call on the shared database handle, and turns a backend error
 * into the answer with api_fail. The values that KELVARIN_READ declares are dereferenced without a
 * check of their own, so a failed read has to leave the handler right there, before anything is
 * written. Agent edits name a row by agent_id; version operations name it by entity_type and
 * entity_id together.
 */
#include "server/api/agents_api.h"

#include "backend/parent_records.h"
#include "backend/agents.h"
#include "backend/versions.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"
#include "support/json_or_null.h"

namespace kelvarin::server {

namespace {

ApiRead<std::string> entity_type(const ApiArgs& args) {
  KELVARIN_READ(type, args.string("entity_type"));
  // handle_list_versions takes whatever is not "agent" for a tool, so a third kind let through
  // here would be looked up among the tools there.
  if (*type != "agent" && *type != "tool")
    return tl::unexpected(ApiFailure{ApiErrorType::kInvalidRequest, "argument 'entity_type' must be agent or tool"});
  return type;
}

// {agent_id, tool_id}
ApiRead<std::pair<int64_t, int64_t>> agent_tool(const ApiArgs& args) {
  KELVARIN_READ(agent, args.id("agent_id"));
  KELVARIN_READ(tool, args.id("tool_id"));
  // Agent first, tool second: both are int64_t, so the compiler would not notice a swap, and both
  // link handlers pass them on in this order.
  return std::pair{*agent, *tool};
}

struct VersionRef {
  std::string entity_type;
  int64_t entity_id = 0;
  int64_t version_id = 0;
};

// {entity_type, entity_id, version_id}
ApiRead<VersionRef> version_ref(const ApiArgs& args) {
  KELVARIN_READ(type, entity_type(args));
  KELVARIN_READ(id, args.id("entity_id"));
  KELVARIN_READ(version, args.id("version_id"));
  return VersionRef{std::move(*type), *id, *version};
}

Json version_json(const VersionPick& v) { return Json{{"version_tag", v.version_tag}, {"content", v.content}}; }

}  // namespace

ApiResult handle_create_agent(ApiContext& ctx, const ApiArgs&) {
  // The page sends no fields: the row starts with these fixed texts, and handle_update_agent
  // replaces them later.
  auto id = create_agent(*ctx.state->db, "New Agent", "A new custom agent", "core");
  if (!id) return api_fail(id.error());
  return Json{{"agent_id", id_to_json(*id)}};
}

// {agent_id, fields: {name?, description?, domain?, model?, instructions?}}: only the fields present.
ApiResult handle_update_agent(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("agent_id"));
  KELVARIN_READ(fields, args.record("fields"));
  AgentFields change;
  // Each key is paired with the member it fills. Only the first entry spells out std::pair, which
  // fixes the element type for the braced ones, so all five members must have the same type.
  for (auto [key, out] : {std::pair{"name", &change.name},
                          {"description", &change.description},
                          {"domain", &change.domain},
                          {"model", &change.model},
                          {"instructions", &change.instructions}}) {
    // With fields {"model": "x"} four keys are skipped and only change.model is set. A key that is
    // present with null is not skipped; it goes on to the string read.
    if (!fields->json().contains(key)) continue;
    // The address tells which field this is: the name alone must not be blank, the other texts may
    // be. A bad value returns here, before the update, so no part of the change is stored.
    KELVARIN_READ(v, out == &change.name ? shown_name(*fields, key, "agent") : fields->string(key));
    *out = std::move(*v);
  }
  if (auto r = update_agent_fields(*ctx.state->db, *id, change); !r) return api_fail(r.error());
  return Json::object();
}

ApiResult handle_add_agent_tool(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(link, agent_tool(args));
  if (auto r = add_agent_tool(*ctx.state->db, link->first, link->second); !r) return api_fail(r.error());
  return Json::object();
}

ApiResult handle_remove_agent_tool(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(link, agent_tool(args));
  if (auto r = remove_agent_tool(*ctx.state->db, link->first, link->second); !r) return api_fail(r.error());
  return Json::object();
}

// {agent_id} -> {version_tag}: snapshots the agent as stored.
ApiResult handle_publish_agent_snapshot(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("agent_id"));
  // Taken once, because the tag stored with the snapshot and the tag answered must be the same
  // text, which a second call might not give.
  const std::string tag = snapshot_tag_now();
  if (auto r = snapshot_agent_version(*ctx.state->db, *id, tag, "Marketplace release"); !r) return api_fail(r.error());
  return Json{{"version_tag", tag}};
}

// Checks the text in the request, not a stored agent, so instructions can be checked before they
// are saved.
ApiResult handle_preflight_check_agent(ApiContext&, const ApiArgs& args) {
  KELVARIN_READ(instructions, args.string("instructions"));
  return Json{{"report", preflight_check_agent(*instructions)}};
}

// {agent_id}: {updated_at}, the stored text, or null for a row without it; 404 for an unknown agent.
ApiResult handle_get_agent_updated_at(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("agent_id"));
  auto at = get_agent_updated_at(*ctx.state->db, *id);
  if (!at) return api_fail(at.error());
  return Json{{"updated_at", json_or_null(*at)}};
}

// {entity_type, entity_id}: newest first, ties by id.
ApiResult handle_list_versions(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(type, entity_type(args));
  KELVARIN_READ(id, args.id("entity_id"));
  const ParentKind kind = *type == "agent" ? ParentKind::kAgent : ParentKind::kTool;
  // Without this check an unknown entity could not be told from one that has no versions yet.
  if (auto known = require_record(*ctx.state->db, kind, *id); !known) return api_fail(known.error());
  auto versions = list_versions(*ctx.state->db, *type, *id);
  if (!versions) return api_fail(versions.error());
  return to_json(*versions);
}

// {entity_type, entity_id, version_id} -> {version_tag, content}; 404 when the entity has no such version.
ApiResult handle_get_version_content(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(ref, version_ref(args));
  auto found = get_version_by_id(*ctx.state->db, ref->entity_type, ref->entity_id, ref->version_id);
  if (!found) return api_fail(found.error());
  // Two layers: the result above says whether the read worked, the value inside it whether a
  // version was found. Both must hold before the double dereference below.
  if (!*found)
    return api_fail(ApiErrorType::kNotFound, "version " + std::to_string(ref->version_id) + " of " + ref->entity_type +
                                                 " " + std::to_string(ref->entity_id) + " does not exist");
  return version_json(**found);
}

// {entity_type, entity_id, version_id} -> {version_tag, content}: what the entity now holds.
ApiResult handle_restore_version(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(ref, version_ref(args));
  auto restored = restore_version_by_id(*ctx.state->db, ref->entity_type, ref->entity_id, ref->version_id);
  if (!restored) return api_fail(restored.error());
  return version_json(*restored);
}

}  // namespace kelvarin::server
