/*
 * Four handlers of one shape, taking the request context and its arguments and giving an
 * ApiResult, to list, create, update and delete planners.
 */
#pragma once
// Operations of the Planners workshop.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_list_planners(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_create_planner(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_planner(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_delete_planner(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
