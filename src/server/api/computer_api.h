/*
 * Declares the handlers that read the supervised session, move it from state to state and settle
 * the action that waits for a decision, all with one signature.
 */
#pragma once
// Operations of the Computer page: the supervised session's record and its transitions.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_load_computer_supervision(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_desktop_tool_owners(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_start_observation_session(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_start_approval_session(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_start_trusted_session(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_end_computer_session(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_pause_computer_session(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_emergency_stop_computer_session(ApiContext& ctx, const ApiArgs& args);
// Approving and rejecting need a `token` argument, which ties the decision to one action; the
// operations above read no arguments.
ApiResult handle_approve_computer_action(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_reject_computer_action(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
