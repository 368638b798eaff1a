#pragma once
// Operations every page shares: the start-up state and the jobs of long flows.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_get_startup_state(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_retry_startup(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_get_job_status(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_jobs(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_cancel_job(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_agents(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_list_ollama_models(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_report_page_presence(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
