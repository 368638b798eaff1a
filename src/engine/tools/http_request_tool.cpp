/*
 * Runs one HTTP request described by JSON arguments and answers with a compact JSON report. The
 * arguments are normalized and the method and URL settled before a client is built; headers and
 * body follow, then the request is sent and the response text is cleaned and shortened. Problems
 * on the way become execution failures under the tool's name, whereas an HTTP error status is
 * still a normal report.
 */
#include "engine/tools/http_request_tool.h"

#include <fmt/format.h>

#include "engine/tools/page_text.h"
#include "engine/tools/web_client.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kTool = "http_request";
constexpr size_t kBodyChars = 6000;

tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

// Visible ASCII and tabs only; anything else is reported as "unknown".
std::string content_type_text(const std::optional<std::string>& value) {
  if (!value) return "unknown";
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "unknown";
  return *value;
}

// Header names are case-insensitive in HTTP, so "content-type" and "Content-Type" count as the
// same header.
bool has_content_type(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers)
    if (text::to_lower(name) == "content-type") return true;
  return false;
}

}  // namespace

ToolResult<std::string> http_request(const Json& raw_input, const ToolCallOptions& options) {
  const Json input = normalize_tool_input(raw_input);
  const Json* obj = input.is_object() ? &input : nullptr;
  // Answers null both for an absent key and for input that isn't an object, so each use needs just
  // one test. The pointers refer into the local input, which has to outlive them.
  auto member = [&](const char* key) -> const Json* {
    if (!obj) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
  };

  std::string method = "GET";
  // A missing method or one that isn't a string leaves GET in place; "post" becomes "POST" below.
  if (const Json* m = member("method"); m && m->is_string()) method = m->get<std::string>();
  method = text::to_upper(method);

  std::string url;
  // A string "url" wins. Otherwise "input" serves as the address, but only if it begins with an
  // http scheme, because that member may hold other text.
  if (const Json* u = member("url"); u && u->is_string()) {
    url = u->get<std::string>();
  } else if (const Json* i = member("input"); i && i->is_string() &&
                                              (text::starts_with(i->get_ref<const std::string&>(), "http://") ||
                                               text::starts_with(i->get_ref<const std::string&>(), "https://"))) {
    url = i->get<std::string>();
  } else {
    return failed("Missing URL for HTTP request.");
  }

  // The deadline is created before the client, so the time spent on building it counts too.
  const ToolDeadline deadline(options.timeout);
  auto client = build_web_client(tool_http_user_agent, options.stop, deadline.cap(kWebRequestTimeout));
  if (!client) return failed(client.error().to_string());

  if (!is_http_token(method)) return failed(fmt::format("Unsupported HTTP method '{}': invalid HTTP method", method));

  WebRequest request;
  request.method = method;
  request.url = url;
  // Header values that aren't strings are left out without an error; a number has to be sent as
  // text to arrive.
  if (const Json* h = member("headers"); h && h->is_object())
    for (const auto& [name, value] : h->items())
      if (value.is_string()) request.headers.emplace_back(name, value.get<std::string>());
  // "body" takes precedence over "json" when both are given. A string body is sent as it is,
  // without JSON quotes, and no content type is added for it.
  if (const Json* body = member("body")) {
    request.body = body->is_string() ? body->get<std::string>() : to_compact(*body);
  } else if (const Json* json = member("json")) {
    request.body = to_compact(*json);
    // The default is added only when the caller named no content type of their own, so the header
    // is not sent twice.
    if (!has_content_type(request.headers)) request.headers.emplace_back("Content-Type", "application/json");
  }

  auto response = web_send(*client, request);
  if (!response) return failed(response.error().to_string());

  Json report = Json::object();
  report["status"] = response->status;
  // Only 200 to 299 count as ok: 204 gives true, 304 and 404 give false, and the report is
  // returned either way.
  report["ok"] = response->status >= 200 && response->status <= 299;
  report["url"] = response->url;
  report["content_type"] = content_type_text(response->content_type);
  // Cleaning comes before cutting, so the 6000 characters are spent on readable text and not on
  // markup.
  report["body"] = truncate_chars(html_to_text(response->text), kBodyChars);
  return to_compact(report);
}

}  // namespace kelvarin
