/*
 * Declares handlers of two shapes: ApiStreamResult for lists written out row by row, and ApiResult
 * for answers built as one JSON value.
 */
#pragma once
// Operations of the Conversations page.
#include "server/api_args.h"
#include "server/api_context.h"
#include "server/api_error.h"
#include "server/api_stream.h"

namespace kelvarin::server {

ApiStreamResult handle_list_conversations(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_create_conversation(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_delete_conversation(ApiContext& ctx, const ApiArgs& args);
ApiStreamResult handle_load_conversation_messages(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_execution_runs(ApiContext& ctx, const ApiArgs& args);
ApiStreamResult handle_list_execution_events(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_artifacts(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_work_items(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_get_gpu_utilization(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_read_chart_asset(ApiContext& ctx, const ApiArgs& args);
// Returns before the reply exists: the answer carries a job_id, to be followed with
// handle_get_job_status, and the ids of the conversation and the user's message.
ApiResult handle_send_chat_message(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
