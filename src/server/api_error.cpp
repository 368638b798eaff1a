/*
 * Maps a failure type to its HTTP status and its wire name, and joins both with the message into
 * the JSON body that the client receives. answer_api() takes the response status from the same
 * http_status(), so the status and the "code" in the body agree there.
 */
#include "server/api_error.h"

namespace kelvarin::server {

// kOperationFailed and kInternal share 500, so a client that must tell them apart has to read
// "type". The switch has no default label, which lets a compiler warn when a new enumerator is
// left out.
int http_status(ApiErrorType type) {
  switch (type) {
    case ApiErrorType::kInvalidRequest:
      return 400;
    case ApiErrorType::kUnauthorized:
      return 401;
    case ApiErrorType::kForbidden:
      return 403;
    case ApiErrorType::kNotFound:
      return 404;
    case ApiErrorType::kMethodNotAllowed:
      return 405;
    case ApiErrorType::kConflict:
      return 409;
    case ApiErrorType::kPayloadTooLarge:
      return 413;
    case ApiErrorType::kUnsupportedMedia:
      return 415;
    case ApiErrorType::kRangeNotSatisfiable:
      return 416;
    case ApiErrorType::kNotReady:
      return 503;
    case ApiErrorType::kOperationFailed:
      return 500;
    case ApiErrorType::kInternal:
      return 500;
  }
  // Reached only by a value outside the enumerators, which then counts as an internal error.
  return 500;
}

// These texts are part of the response, so changing one changes what clients see. The views point
// at string literals and stay valid for the whole run.
std::string_view type_name(ApiErrorType type) {
  switch (type) {
    case ApiErrorType::kInvalidRequest:
      return "invalid_request";
    case ApiErrorType::kUnauthorized:
      return "unauthorized";
    case ApiErrorType::kForbidden:
      return "forbidden";
    case ApiErrorType::kNotFound:
      return "not_found";
    case ApiErrorType::kMethodNotAllowed:
      return "method_not_allowed";
    case ApiErrorType::kConflict:
      return "conflict";
    case ApiErrorType::kPayloadTooLarge:
      return "payload_too_large";
    case ApiErrorType::kUnsupportedMedia:
      return "unsupported_media_type";
    case ApiErrorType::kRangeNotSatisfiable:
      return "range_not_satisfiable";
    case ApiErrorType::kNotReady:
      return "not_ready";
    case ApiErrorType::kOperationFailed:
      return "operation_failed";
    case ApiErrorType::kInternal:
      return "internal";
  }
  return "internal";
}

Json error_body(const ApiFailure& failure) {
  Json error = Json::object();
  error["message"] = failure.message;
  error["type"] = std::string(type_name(failure.type));
  error["code"] = http_status(failure.type);
  return Json{{"error", error}};
}

}  // namespace kelvarin::server
