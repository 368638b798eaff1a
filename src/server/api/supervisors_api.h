/*
 * Handlers to list, create, update and delete supervisors, to list the agents and tools of one
 * supervisor, and to add or remove an agent on it. They share one signature and report failure
 * through the returned ApiResult.
 */
#pragma once
// Operations of the Supervisors workshop.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_list_supervisors(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_create_supervisor(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_supervisor(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_delete_supervisor(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_supervisor_agents(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_supervisor_tools(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_add_supervisor_agent(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_remove_supervisor_agent(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
