#pragma once
// Operations of the workflows page.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_run_workflow(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
