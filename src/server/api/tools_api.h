/*
 * Handlers for tools, their code snapshots and their test cases, sharing one signature. All but
 * the test run do their work within the call; the test run answers with a job id, and the verdict
 * arrives as that job's result.
 */
#pragma once
// Operations of the tools workshop: tools, their saved test cases and test runs.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_list_tools(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_create_tool(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_tool(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_publish_tool_snapshot(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_tool_test_cases(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_create_tool_test_case(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_update_tool_test_case(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_delete_tool_test_case(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_run_tool_test(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
