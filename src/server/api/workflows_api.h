#pragma once
// Operations of the workflows page.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_list_workflows(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_create_workflow(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_workflow(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_delete_workflow(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_workflow_steps(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_add_workflow_step(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_workflow_step(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_delete_workflow_step(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_workflow_runs(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_workflow_step_runs(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_workflow_execution_runs(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_run_workflow(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
