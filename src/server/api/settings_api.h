#pragma once
// Operations of the settings page (save_setting also serves the Computer page's policy fields).
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_get_all_settings(ApiContext& ctx, const ApiArgs& args);
ApiResult handle_save_setting(ApiContext& ctx, const ApiArgs& args);
//! Starts the check as a job (it waits on the model server and child programs): {job_id}.
ApiResult handle_check_runtime_health(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
