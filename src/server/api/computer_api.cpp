#include "server/api/computer_api.h"

#include "backend/computer_session.h"
#include "backend/supervisors.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"

namespace kelvarin::server {

namespace {

using Transition = Result<void> (*)(const DbHandle&);

ApiResult transition(ApiContext& ctx, Transition op) { return api_done(op(*ctx.state->db)); }

}  // namespace

ApiResult handle_load_computer_supervision(ApiContext& ctx, const ApiArgs&) {
  auto s = load_computer_supervision(*ctx.state->db);
  if (!s) return api_fail(s.error());
  return to_json(*s);
}

// The supervisors and agents that hold the desktop tool, desktop domains first: who carries a
// desktop request, or nobody.
ApiResult handle_list_desktop_tool_owners(ApiContext& ctx, const ApiArgs&) {
  auto owners = list_tool_owners(*ctx.state->db, "os_tool");
  if (!owners) return api_fail(owners.error());
  return to_json(*owners);
}

ApiResult handle_start_observation_session(ApiContext& ctx, const ApiArgs&) {
  return transition(ctx, start_observation_session);
}
ApiResult handle_start_approval_session(ApiContext& ctx, const ApiArgs&) {
  return transition(ctx, start_approval_session);
}
ApiResult handle_start_trusted_session(ApiContext& ctx, const ApiArgs&) {
  return transition(ctx, start_trusted_session);
}
ApiResult handle_end_computer_session(ApiContext& ctx, const ApiArgs&) { return transition(ctx, end_computer_session); }
// Running desktop actions watch the session state and stop themselves on a pause or an emergency
// stop (in this process or any other on the same database), so the one write is the whole stop.
ApiResult handle_pause_computer_session(ApiContext& ctx, const ApiArgs&) {
  return transition(ctx, pause_computer_session);
}
ApiResult handle_emergency_stop_computer_session(ApiContext& ctx, const ApiArgs&) {
  return transition(ctx, emergency_stop_computer_session);
}

// {token}: the token of the action the page showed; a replaced or rejected action is refused.
ApiResult handle_approve_computer_action(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(token, args.string("token"));
  return api_done(approve_computer_action(*ctx.state->db, *token));
}

// {token}: as for an approval; a page that still shows an older action rejects nothing.
ApiResult handle_reject_computer_action(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(token, args.string("token"));
  return api_done(reject_computer_action(*ctx.state->db, *token));
}

}  // namespace kelvarin::server
