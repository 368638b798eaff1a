/*
 * Runs one web search: the query becomes a GET address, the HTML page that comes back is cut into
 * hits by a regular expression, and the best-ranked ones are returned as a JSON block.
 * stealth_search drives the steps in that order, and each relies on the one before: a checked
 * query and address, a good HTTP status, then parsing, ranking and cutting to the limit. Failures
 * leave as tool errors that carry the tool's name, while a page without hits is an ordinary
 * answer. Calls share just the compiled pattern.
 */
#include "engine/tools/web_search.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/tools/page_text.h"
#include "engine/tools/reply_blocks.h"
#include "engine/tools/web_client.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kTool = "stealth_search";

// Groups 1, 2 and 3 are address, title and snippet, and parse_duckduckgo_result reads them by
// number, so any further group must be non-capturing. (?s) lets a dot cross line breaks, and the
// lazy .*? stops at the nearest following match.
constexpr std::string_view kResultPattern =
    R"RE((?s)<div[^>]*class="[^"]*result[^"]*"[^>]*>.*?<a[^>]*class="[^"]*result__a[^"]*"[^>]*href="(?P<url>[^"]+)"[^>]*>(?P<title>.*?)</a>.*?(?:<a[^>]*class="[^"]*result__snippet[^"]*"[^>]*>|<div[^>]*class="[^"]*result__snippet[^"]*"[^>]*>)(?P<snippet>.*?)</(?:a|div)>)RE";

tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX becomes its byte; any other "%" and every "+" stay as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Valid means that sanitizing changes nothing.
bool is_valid_utf8(std::string_view s) { return text::sanitize_utf8(s) == s; }

}  // namespace

std::string form_urlencode(std::string_view s) {
  std::string out;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values, and so
  // that %02X prints exactly two digits. "c++ é" in UTF-8 becomes "c%2B%2B+%C3%A9".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string search_base_url() {
  if (const char* env = std::getenv("KELVARIN_SEARCH_URL"); env && !text::is_blank(env)) return text::trim(env);
  return std::string(kDefaultSearchUrl);
}

std::string search_url(std::string_view base, std::string_view query) {
  std::string url(base);
  // A fragment must stay last, so it is cut off here and put back after the query pair:
  // "/s?x=1#top" with "a b" gives "/s?x=1&q=a+b#top".
  const size_t hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  if (url.find('?') == std::string::npos) {
    url += '?';
  } else if (url.back() != '?' && url.back() != '&') {
    url += '&';
  }
  url += "q=" + form_urlencode(query);
  return url + fragment;
}

std::optional<SearchResult> parse_duckduckgo_result(const RegexMatch& match) {
  SearchResult hit;
  hit.url = decode_html_entities(match.str(1));
  if (hit.url.size() >= 2 && text::starts_with(hit.url, "//")) hit.url = "https:" + hit.url;
  if (text::contains(hit.url, kSearchRedirectMarker)) {
    // The 5 is the length of "uddg=". The value is cut at a literal '&' before percent-decoding,
    // so an encoded %26 stays part of the target: "uddg=a%26b&x=1" gives "a&b".
    const size_t start = hit.url.find("uddg=") + 5;
    const size_t amp = hit.url.find('&', start);
    std::string target = percent_decode(
        std::string_view(hit.url).substr(start, amp == std::string::npos ? std::string::npos : amp - start));
    // A target that does not decode to UTF-8 leaves the redirect link as the hit's address.
    if (is_valid_utf8(target)) hit.url = std::move(target);
  }
  hit.title = html_to_text(match.str(2));
  hit.snippet = html_to_text(match.str(3));
  // Tested after the markup is removed, so a title made of tags alone counts as empty. An empty
  // snippet is accepted.
  if (hit.title.empty() || hit.url.empty()) return std::nullopt;
  return hit;
}

std::vector<SearchResult> parse_duckduckgo_results(std::string_view page) {
  // Compiled on the first call and reused by later ones.
  static const Regex pattern = Regex::must(kResultPattern);
  std::vector<SearchResult> hits;
  for (const auto& m : pattern.find_all(page))
    if (auto hit = parse_duckduckgo_result(m)) hits.push_back(std::move(*hit));
  return hits;
}

std::vector<std::string> search_ranking_tokens(std::string_view query) {
  std::vector<std::string> tokens;
  for (auto& piece : text::split_whitespace(text::to_lower(query)))
    if (piece.size() >= 3) tokens.push_back(std::move(piece));
  return tokens;
}

int32_t search_result_rank_key(const SearchResult& hit, const std::vector<std::string>& tokens) {
  const std::string title = text::to_lower(hit.title);
  int32_t key = 0;
  // Tokens match as substrings and repeats count again: "rust rust async" against "Async Rust"
  // gives -30, and "art" also matches "Start". Lower keys rank higher.
  for (const auto& t : tokens)
    if (text::contains(title, t)) key -= 10;
  return key;
}

std::string write_search_results(const std::vector<SearchResult>& hits) { return write_search_result_list(hits); }

ToolResult<std::string> stealth_search(const Json& input, const ToolCallOptions& options) {
  const std::string query = primary_text_arg(input);
  const std::string trimmed = text::trim(query);
  if (trimmed.empty()) return failed("stealth_search requires a search query.");

  const ToolDeadline deadline(options.timeout);
  auto client = build_web_client(browser_user_agent, options.stop, deadline.cap(kWebRequestTimeout));
  if (!client) return failed(client.error().to_string());

  const std::string base = search_base_url();
  // The base may come from the environment, so its scheme is checked before anything is sent; the
  // comparison is case-sensitive.
  if (!text::starts_with(base, "http://") && !text::starts_with(base, "https://"))
    return failed(fmt::format("invalid search address '{}': relative URL without a base", base));
  WebRequest request;
  request.url = search_url(base, query);
  auto response = web_send(*client, request);
  if (!response) return failed(response.error().to_string());
  // web_send treats any status as a success, so without this test an error page would be parsed
  // and could pass for a search without hits.
  if (response->status >= 400 && response->status <= 599) {
    const char* side = response->status < 500 ? "client" : "server";
    return failed(
        fmt::format("HTTP status {} error ({}) for url ({})", side, http_status_text(response->status), response->url));
  }

  auto hits = parse_duckduckgo_results(response->text);
  if (hits.empty()) return fmt::format("No search results found for '{}'.", trimmed);

  const auto tokens = search_ranking_tokens(query);
  // Positions are sorted instead of the hits: keys 0, -20, -10, -20 give the order 1, 3, 2, 0.
  std::vector<std::pair<int32_t, size_t>> order;
  for (size_t i = 0; i < hits.size(); ++i) order.emplace_back(search_result_rank_key(hits[i], tokens), i);
  std::sort(order.begin(), order.end());  // (key, page position): equal keys keep page order
  std::vector<SearchResult> kept;
  // The cut comes after ranking, so a hit low on the page can still get in. Each position occurs
  // once, so no hit is read after it was moved from.
  for (size_t i = 0; i < order.size() && kept.size() < kMaxSearchResults; ++i)
    kept.push_back(std::move(hits[order[i].second]));
  return write_reply_block(ReplyBlockMarker::SearchResults, write_search_results(kept));
}

}  // namespace kelvarin
