/*
 * Sends HTTP requests for tools and returns the answer as UTF-8 text. A client made by
 * build_web_client carries the user agent, time limit and stop token, and web_send combines it
 * with one request, checks the headers, sends it and decodes the body. Decoding looks at a byte
 * order mark first, then at the charset in the content type, and otherwise takes the bytes as
 * UTF-8. The status formatter stands apart and needs no client.
 */
#include "engine/tools/web_client.h"

#include <array>
#include <cctype>

#include <fmt/format.h>

#include "support/http_client.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// The name the server's access cookie starts with (server/access.h, a layer above the tools).
constexpr std::string_view kOwnCookiePrefix = "kelvarin_token";

// The unsigned parameter matters: isalnum is undefined for negative values, which a plain char
// above 127 could give.
bool is_tchar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Refuses just carriage return, line feed and NUL; an empty value and other bytes pass.
bool is_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// The first charset parameter wins, and names and values are matched without regard to case:
// text/html; Charset="UTF-8" gives utf-8. The media type itself has no equals sign and is skipped.
std::optional<std::string> charset_of(std::string_view content_type) {
  for (const auto& part : text::split(content_type, ";")) {
    std::string_view p = part;
    size_t eq = p.find('=');
    if (eq == std::string_view::npos) continue;
    if (text::to_lower(text::trim(p.substr(0, eq))) != "charset") continue;
    std::string value = text::trim(p.substr(eq + 1));
    // The size test keeps a lone quote mark from being taken as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return text::to_lower(value);
  }
  return std::nullopt;
}

// Labels as browsers read them: several legacy names mean the Windows superset of their table.
std::string converter_for(const std::string& label) {
  // Keys must be lower case, since charset_of lowers the label before it gets here. The superset
  // matters for real pages: byte 0x93 is a control code in ISO-8859-1 but an opening curly quote
  // in windows-1252. The array's size has to be raised with each added entry.
  static const std::array<std::pair<std::string_view, std::string_view>, 22> aliases = {{
      {"iso-8859-1", "windows-1252"},
      {"iso8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"l1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"ascii", "windows-1252"},
      {"cp1252", "windows-1252"},
      {"x-cp1252", "windows-1252"},
      {"iso_8859-1", "windows-1252"},
      {"shift_jis", "windows-31j"},
      {"shift-jis", "windows-31j"},
      {"sjis", "windows-31j"},
      {"x-sjis", "windows-31j"},
      {"ms_kanji", "windows-31j"},
      {"csshiftjis", "windows-31j"},
      {"ms932", "windows-31j"},
      {"gb2312", "GBK"},
      {"csgb2312", "GBK"},
      {"x-gbk", "GBK"},
      {"chinese", "GBK"},
      {"euc-kr", "windows-949"},
      {"utf-16", "UTF-16LE"},
  }};
  for (const auto& [from, to] : aliases)
    if (label == from) return std::string(to);
  // A label without an alias goes to the converter under its own name.
  return label;
}

}  // namespace

// Header names must have at least one character, all from the token set: "X-Id" passes, while "X
// Id" and "X:" do not.
bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

Result<WebClient> build_web_client(std::string_view user_agent, std::stop_token stop,
                                   std::chrono::milliseconds timeout) {
  // Checked here because web_send examines just the request's own headers and passes the client's
  // user agent on as it is.
  if (!is_header_value(user_agent)) return fail("builder error: invalid user agent");
  WebClient client;
  client.user_agent = std::string(user_agent);
  client.timeout = timeout;
  client.stop = std::move(stop);
  return client;
}

Result<WebResponse> web_send(const WebClient& client, const WebRequest& request) {
  // Header names and values go out as they are, so anything that could end a header line is refused.
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name))
      return fail(fmt::format("error sending request for url ({}): invalid HTTP header name", request.url));
    if (!is_header_value(value))
      return fail(fmt::format("error sending request for url ({}): failed to parse header value", request.url));
    // The access cookie of this program's server signs its holder in as the user; it leaves with
    // no tool's request, to any host.
    if (text::to_lower(name) == "cookie" && text::to_lower(value).find(kOwnCookiePrefix) != std::string::npos)
      return fail(
          fmt::format("error sending request for url ({}): refused: the request carries Kelvarin's own "
                      "access cookie",
                      request.url));
  }
  // Built only after all headers have passed, so a refused request never reaches http_send.
  HttpRequest req;
  req.method = request.method;
  req.url = request.url;
  req.headers = request.headers;
  if (request.body) req.body = *request.body;
  // One limit serves twice, for connecting and for the request as a whole.
  req.connect_timeout = client.timeout;
  req.timeout = client.timeout;
  req.max_redirects = client.max_redirects;
  req.max_body_bytes = kWebBodyLimit;
  req.user_agent = client.user_agent;
  req.stop = client.stop;
  req.refuse_own_server = true;
  auto sent = http_send(req);
  if (!sent) return tl::unexpected(sent.error());
  WebResponse response;
  // The status is copied and not judged, so callers must look at it themselves.
  response.status = sent->status;
  // After redirects this can differ from the URL that was asked for.
  response.url = sent->effective_url;
  response.content_type = sent->header("content-type");
  // Needs the content type set just above, as its charset may decide how the bytes are read.
  response.text = decode_body_text(sent->body, response.content_type);
  return response;
}

// A byte order mark overrides the declared charset and is cut off before conversion. The bytes FF
// FE 41 00 thus become "A" even when the header claims another encoding.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::sanitize_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return text::to_utf8(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return text::to_utf8(bytes.substr(2), "UTF-16BE");
  std::optional<std::string> label = content_type ? charset_of(*content_type) : std::nullopt;
  // With no charset given, or UTF-8 named, the bytes are sanitised rather than converted, so
  // malformed sequences do not pass into the result.
  if (!label || *label == "utf-8" || *label == "utf8") return text::sanitize_utf8(bytes);
  return text::to_utf8(bytes, converter_for(*label));
}

// Joins the number and its phrase, so 404 gives "404 Not Found". A code outside the table keeps
// its number: 418 gives "418 <unknown status code>".
std::string http_status_text(long code) {
  static constexpr std::pair<long, std::string_view> phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A plain scan that compares each entry, so the table's order has no effect on the result.
  for (const auto& [c, phrase] : phrases)
    if (c == code) return fmt::format("{} {}", code, phrase);
  return fmt::format("{} <unknown status code>", code);
}

}  // namespace kelvarin
