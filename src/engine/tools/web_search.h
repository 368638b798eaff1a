#pragma once
// stealth_search: the engine's web search, read from a search engine's HTML result page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tools/tool_call.h"
#include "engine/tools/tool_error.h"
#include "records/search_result.h"
#include "support/json.h"
#include "support/regex.h"

namespace kelvarin {

//! The result page searched by default; the environment variable KELVARIN_SEARCH_URL names
//! another (tests point it at a local server).
inline constexpr std::string_view kDefaultSearchUrl = "https://html.duckduckgo.com/html/";
//! The search engine's redirect links carry their target behind this.
inline constexpr std::string_view kSearchRedirectMarker = "duckduckgo.com/l/?uddg=";
inline constexpr size_t kMaxSearchResults = 8;

//! The address searched: KELVARIN_SEARCH_URL when set and not blank, else the default.
std::string search_base_url();
//! `base` with the query pair q=<query>, form-encoded.
std::string search_url(std::string_view base, std::string_view query);
//! application/x-www-form-urlencoded: letters, digits and *-._ stay, a blank is "+", the rest %XX.
std::string form_urlencode(std::string_view s);

//! Every hit of one result page, in page order.
std::vector<SearchResult> parse_duckduckgo_results(std::string_view page);
//! One match of the result pattern as a hit, or nothing when its title or address is empty.
std::optional<SearchResult> parse_duckduckgo_result(const RegexMatch& match);
//! 0 minus 10 for each ranking token found in the lower-cased title.
int32_t search_result_rank_key(const SearchResult& hit, const std::vector<std::string>& tokens);
//! The query's lower-cased words of 3 or more bytes, repeats kept.
std::vector<std::string> search_ranking_tokens(std::string_view query);
//! A list of hits as compact JSON; text that is not UTF-8 is replaced, never dropped.
std::string write_search_results(const std::vector<SearchResult>& hits);

//! Answers "---SEARCH_RESULTS---", a line feed and up to 8 ranked hits as JSON, or the
//! no-results sentence.
ToolResult<std::string> stealth_search(const Json& input, const ToolCallOptions& options = {});

}  // namespace kelvarin
