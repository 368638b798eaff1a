/*
 * Handlers for supervisors and for the agents and tools tied to them. Each reads its arguments
 * first, then makes its backend call on the shared database and turns the result into an answer.
 * Create and update share read_supervisor, which checks the whole record before anything is
 * written. The three list handlers share answer, which passes on a failure or converts the
 * records.
 */
#include "server/api/supervisors_api.h"

#include <limits>

#include "backend/parent_records.h"
#include "backend/supervisors.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"

namespace kelvarin::server {

namespace {

// Every field the workshop edits; the id only for an update. The two artifact routing columns
// are not edited here and keep their stored values on update.
ApiRead<Supervisor> read_supervisor(const ApiArgs& args, bool with_id) {
  KELVARIN_READ(r, args.record("supervisor"));
  // Reads the fields that catalogue records have in common, and the id when with_id is set. The
  // supervisor's own fields are read below and laid over this base.
  KELVARIN_READ(base, read_catalogue_fields<Supervisor>(*r, with_id, "supervisor"));
  Supervisor s = *base;
  KELVARIN_READ(bypass, r->boolean("bypass_synthesizer"));
  KELVARIN_READ(keywords, r->optional_string("fast_path_keywords"));
  KELVARIN_READ(verifier, r->optional_id("verification_agent_id"));
  // The limits are those of int32_t, so the narrowing cast below cannot change the value:
  // 2147483648 is one too large and is refused here.
  KELVARIN_READ(priority, r->integer("routing_priority", std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
  KELVARIN_READ(hide, r->boolean("hide_evidence"));
  KELVARIN_READ(style, r->optional_string("report_style"));
  // The first star reaches the optional, the second the id in it. Null passes and means no
  // verifier, 1 passes, and 0 or -3 is refused.
  if (*verifier && **verifier < 1) {
    return api_fail(ApiErrorType::kInvalidRequest,
                    "argument 'supervisor.verification_agent_id' must be an agent's id or null");
  }
  s.bypass_synthesizer = *bypass;
  s.fast_path_keywords = *keywords;
  s.verification_agent_id = *verifier;
  s.routing_priority = static_cast<int32_t>(*priority);
  s.hide_evidence = *hide;
  s.report_style = *style;
  return s;
}

// Works for any result whose value has a to_json; for a list that is the template in
// record_json.h, so an empty list gives [].
template <typename T>
ApiResult answer(const Result<T>& result) {
  if (!result) return api_fail(result.error());
  return to_json(*result);
}

}  // namespace

ApiResult handle_list_supervisors(ApiContext& ctx, const ApiArgs&) { return answer(list_supervisors(*ctx.state->db)); }

ApiResult handle_create_supervisor(ApiContext& ctx, const ApiArgs& args) {
  // No id is read for a new supervisor; the one create_supervisor returns is sent back as text.
  KELVARIN_READ(supervisor, read_supervisor(args, false));
  auto id = create_supervisor(*ctx.state->db, *supervisor);
  if (!id) return api_fail(id.error());
  return Json{{"id", id_to_json(*id)}};
}

ApiResult handle_update_supervisor(ApiContext& ctx, const ApiArgs& args) {
  // Here the id is part of the record, and it tells update_supervisor which row to change.
  KELVARIN_READ(supervisor, read_supervisor(args, true));
  return api_done(update_supervisor(*ctx.state->db, *supervisor));
}

ApiResult handle_delete_supervisor(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("supervisor_id"));
  return api_done(delete_supervisor(*ctx.state->db, *id));
}

ApiResult handle_list_supervisor_agents(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("supervisor_id"));
  // An unknown supervisor fails here, so the caller can tell it from a known one that has no
  // agents.
  if (auto known = require_record(*ctx.state->db, ParentKind::kSupervisor, *id); !known) return api_fail(known.error());
  return answer(list_supervisor_agents(*ctx.state->db, *id));
}

ApiResult handle_list_supervisor_tools(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("supervisor_id"));
  return answer(list_supervisor_tools(*ctx.state->db, *id));
}

ApiResult handle_add_supervisor_agent(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(supervisor_id, args.id("supervisor_id"));
  KELVARIN_READ(agent_id, args.id("agent_id"));
  // Both ids have the same type, so swapping them would still compile; the supervisor comes first,
  // here and in the removal below.
  return api_done(add_supervisor_agent(*ctx.state->db, *supervisor_id, *agent_id));
}

ApiResult handle_remove_supervisor_agent(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(supervisor_id, args.id("supervisor_id"));
  KELVARIN_READ(agent_id, args.id("agent_id"));
  return api_done(remove_supervisor_agent(*ctx.state->db, *supervisor_id, *agent_id));
}

}  // namespace kelvarin::server
