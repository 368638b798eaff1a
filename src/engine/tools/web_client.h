#pragma once
// The HTTP client of the web tools: built afresh for every call, following at most 10 redirects,
// 30 seconds for a whole request, a fixed user agent, bodies decoded to UTF-8 by their charset.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvarin_version.h"
#include "support/error.h"

namespace kelvarin {

//! The user agent of the page and search tools.
inline constexpr std::string_view browser_user_agent = "Mozilla/5.0 Kelvarin/" KELVARIN_VERSION;
//! The user agent of http_request.
inline constexpr std::string_view tool_http_user_agent = "Kelvarin/" KELVARIN_VERSION " (+local-first mission control)";

inline constexpr int kWebRedirectLimit = 10;
inline constexpr std::chrono::milliseconds kWebRequestTimeout{30000};
//! Bodies are read whole, but not past this size: the rest of a larger body is dropped.
inline constexpr size_t kWebBodyLimit = 64u * 1024 * 1024;

struct WebClient {
  std::string user_agent;
  int max_redirects = kWebRedirectLimit;
  std::chrono::milliseconds timeout = kWebRequestTimeout;
  std::stop_token stop;
};

struct WebRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct WebResponse {
  long status = 0;
  std::string url;                          //!< the final address after redirects
  std::optional<std::string> content_type;  //!< the raw header value, when present
  std::string text;                         //!< the body decoded to UTF-8
};

//! A client with the settings above. `timeout` may shorten the 30 seconds (a caller's own limit).
Result<WebClient> build_web_client(std::string_view user_agent, std::stop_token stop = {},
                                   std::chrono::milliseconds timeout = kWebRequestTimeout);

//! Sends one request and reads the whole body as text. Any status is a success; transport
//! failures, time-outs, too many redirects and bad URLs or headers fail with the client's text.
Result<WebResponse> web_send(const WebClient& client, const WebRequest& request);

//! Decodes a body to UTF-8: a byte-order mark wins, else the charset the Content-Type names,
//! else UTF-8; undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type);

//! "200 OK", "404 Not Found", or "299 <unknown status code>" for codes without a registered phrase.
std::string http_status_text(long code);

//! True for a method made only of token characters (and not empty).
bool is_http_token(std::string_view s);

}  // namespace kelvarin
