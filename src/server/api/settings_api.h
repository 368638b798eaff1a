#pragma once
// Operations of the settings page.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_get_all_settings(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
