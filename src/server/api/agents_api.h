/*
 * Declares handlers of one shape, context and arguments in and ApiResult out, that edit agents and
 * list, read or restore stored versions.
 */
#pragma once
// Operations of the agents workshop, and the versions that both workshops keep.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_create_agent(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_agent(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_add_agent_tool(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_remove_agent_tool(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_publish_agent_snapshot(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_preflight_check_agent(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_get_agent_updated_at(ApiContext& ctx, const ApiArgs& args);
// The version operations take entity_type beside entity_id, since an id alone does not say whether
// it is an agent's or a tool's.
ApiResult handle_list_versions(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_get_version_content(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_restore_version(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
