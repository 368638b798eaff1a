#pragma once
// The route table of POST /api/<operation>: one line per operation, named like the function it
// calls, grouped by page. A handler lives in src/server/api/<page>_api.cpp: it reads its
// arguments strictly (ApiArgs), calls one function, writes JSON (api/record_json.h).
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "server/api_args.h"
#include "server/api_context.h"
#include "server/api_error.h"
#include "server/api_stream.h"

namespace kelvarin::server {

using ApiHandler = ApiResult (*)(ApiContext& ctx, const ApiArgs& args);
//! An operation whose answer grows with the history: written while its rows are read.
using ApiStreamHandler = ApiStreamResult (*)(ApiContext& ctx, const ApiArgs& args);

//! A route's handler, of either kind.
struct ApiCall {
  constexpr ApiCall(ApiHandler h) : answer(h) {}        // NOLINT: either kind fills the table's one column
  constexpr ApiCall(ApiStreamHandler h) : stream(h) {}  // NOLINT
  ApiHandler answer = nullptr;
  ApiStreamHandler stream = nullptr;
};

enum class Needs {
  kNothing,   //!< answers during start-up too
  kDatabase,  //!< refused with 503 "not_ready" until start-up succeeded
};

//! The body cap of an operation: calls carry a few fields of text.
inline constexpr size_t kApiMaxBody = 8 * 1024 * 1024;
//! The body cap of an upload: a file as base64 inside the JSON (4 bytes of text per 3 of file).
inline constexpr size_t kUploadMaxBody = 96 * 1024 * 1024;

struct ApiRoute {
  std::string_view operation;
  Needs needs;
  ApiCall handler;
  size_t max_body = kApiMaxBody;
};

std::span<const ApiRoute> api_routes();
const ApiRoute* find_api_route(std::string_view operation);
//! The largest body any operation takes (the HTTP layer reads no more).
size_t api_max_body();

//! What an operation answers: a status and a JSON body, or (status 200) a stream.
struct ApiAnswer {
  int status = 200;
  Json body;
  std::unique_ptr<ApiStream> stream;
};

//! Runs one operation behind the guard: unknown operation, a body over the route's cap,
//! readiness, handler errors and stray exceptions all end in the one error shape.
ApiAnswer answer_api(ApiContext& ctx, std::string_view operation, std::string_view body);
//! The same with a stream read to its end: the HTTP status and the JSON body.
std::pair<int, Json> dispatch_api(ApiContext& ctx, std::string_view operation, std::string_view body);

}  // namespace kelvarin::server
