#pragma once
// The route table of POST /api/<operation>: one line per operation, named like the function it
// calls. A handler reads its arguments strictly (ApiArgs), calls one function, writes JSON.
#include <span>
#include <string_view>

#include "server/api_args.h"
#include "server/api_context.h"
#include "server/api_error.h"

namespace kelvarin::server {

using ApiHandler = ApiResult (*)(ApiContext& ctx, const ApiArgs& args);

enum class Needs {
  kNothing,   //!< answers during start-up too
  kDatabase,  //!< refused with 503 "not_ready" until start-up succeeded
};

struct ApiRoute {
  std::string_view operation;
  Needs needs;
  ApiHandler handler;
};

std::span<const ApiRoute> api_routes();
const ApiRoute* find_api_route(std::string_view operation);

//! Runs one operation behind the guard: unknown operation, readiness, handler errors and stray
//! exceptions all end in the one error shape. Returns the HTTP status and the JSON body.
std::pair<int, Json> dispatch_api(ApiContext& ctx, std::string_view operation, std::string_view body);

}  // namespace kelvarin::server
