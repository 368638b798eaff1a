#pragma once
// The one HTTP client (libcurl), http and https only. Transport failures come back as errors worded
// "error sending request for url (<url>): <cause>", the words the engine's checks look for.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"

namespace kelvarin {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10000};
  //! Total time limit; zero means none.
  std::chrono::milliseconds timeout{0};
  //! How many redirects to follow (0: none, the 3xx answer is returned).
  int max_redirects = 0;
  //! Stop reading after this many body bytes (0: no limit); the response says it was cut.
  size_t max_body_bytes = 0;
  std::string user_agent;
  std::stop_token stop;
  //! Refuse to connect to this process's own servers (support/own_server.h), after redirects too.
  bool refuse_own_server = false;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  //!< names lower-cased, last response only
  std::string body;
  std::string effective_url;
  bool truncated = false;
  //! The first header of that (lower-case) name.
  std::optional<std::string> header(std::string_view name) const;
};

//! The cause a transport error names when the server was reached but the connection ended before
//! the whole response arrived (closed mid-body, reset, or closed without an answer).
inline constexpr const char* kConnectionDroppedCause = "the connection closed before the response was complete";

//! The cause a transport error names when a request would have reached this program's own server.
inline constexpr const char* kOwnServerCause =
    "refused: that address is Kelvarin's own server, which its tools never call";

//! Sends one request. A response with any status is a success; only transport failures,
//! time-outs, stops and refused schemes are errors.
Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace kelvarin
