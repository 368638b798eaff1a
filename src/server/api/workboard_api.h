#pragma once
// Operations of the workboard half of the Conversations page: work items, their runs, artifacts.
#include "server/api_args.h"
#include "server/api_context.h"
#include "server/api_error.h"

namespace kelvarin::server {

ApiResult handle_create_work_item(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_set_work_item_status(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_get_work_item(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_run_work_item(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_get_artifact(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_open_artifact_file(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
