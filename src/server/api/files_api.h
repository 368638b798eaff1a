#pragma once
// Files the pages hand to the program: a chat attachment's bytes, uploaded before the message
// that names it is sent.
#include "server/api_args.h"
#include "server/api_context.h"

namespace kelvarin::server {

ApiResult handle_upload_attachment(ApiContext& ctx, const ApiArgs& args);

}  // namespace kelvarin::server
