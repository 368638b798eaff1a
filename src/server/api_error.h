#pragma once
// The one failure shape of the JSON API: {"error": {"message", "type", "code"}}.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "support/error.h"
#include "support/json.h"

namespace kelvarin::server {

enum class ApiErrorType {
  kInvalidRequest,       //!< 400: unreadable body or arguments, or values the operation cannot use
  kUnauthorized,         //!< 401: no or wrong access token
  kForbidden,            //!< 403: foreign Host or Origin
  kNotFound,             //!< 404: unknown operation, job, file or record
  kMethodNotAllowed,     //!< 405
  kConflict,             //!< 409: the change cannot run now; a later try may
  kPayloadTooLarge,      //!< 413: a body over the operation's cap
  kUnsupportedMedia,     //!< 415: an API call that is not JSON, or a compressed body
  kRangeNotSatisfiable,  //!< 416: a byte range that starts past the end of a file
  kNotReady,             //!< 503: the database has not started (yet)
  kOperationFailed,      //!< 500: the operation returned an error (its whole chain is the message)
  kInternal,             //!< 500: a stray exception; a bug
};

struct ApiFailure {
  ApiErrorType type = ApiErrorType::kOperationFailed;
  std::string message;

  //! A record that is not there is 404, a value or reference the caller got wrong 400, a change
  //! that must wait 409, the rest ours.
  static ApiFailure from(const Error& error) {
    switch (error.kind()) {
      case ErrorKind::kNotFound:
        return {ApiErrorType::kNotFound, error.to_string()};
      case ErrorKind::kInvalidInput:
        return {ApiErrorType::kInvalidRequest, error.to_string()};
      case ErrorKind::kConflict:
        return {ApiErrorType::kConflict, error.to_string()};
      case ErrorKind::kFailure:
        break;
    }
    return {ApiErrorType::kOperationFailed, error.to_string()};
  }
};

using ApiResult = tl::expected<Json, ApiFailure>;

inline tl::unexpected<ApiFailure> api_fail(ApiErrorType type, std::string message) {
  return tl::unexpected<ApiFailure>(ApiFailure{type, std::move(message)});
}
inline tl::unexpected<ApiFailure> api_fail(const Error& error) {
  return tl::unexpected<ApiFailure>(ApiFailure::from(error));
}

int http_status(ApiErrorType type);
std::string_view type_name(ApiErrorType type);
//! {"error": {"message": ..., "type": ..., "code": status}}
Json error_body(const ApiFailure& failure);

}  // namespace kelvarin::server
