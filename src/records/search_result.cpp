/*
 * Reads and writes search hits as JSON. The reader fills a local record through a key table and
 * drops it on failure; the list writer joins the single-hit texts by hand.
 */
#include "records/search_result.h"

#include <array>

#include "support/json.h"
#include "support/json_reader.h"

namespace kelvarin {

Result<SearchResult> read_search_result(const JsonSource& source, const JsonValue& value) {
  SearchResult r;
  // Only `image_url` may be missing, which matches the writer leaving it out.
  const std::array<JsonField, 4> fields{{
      {"title", true, json_into(source, r.title, read_string)},
      {"url", true, json_into(source, r.url, read_string)},
      {"snippet", true, json_into(source, r.snippet, read_string)},
      {"image_url", false, json_into(source, r.image_url, read_optional_string)},
  }};
  if (auto ok = read_struct(source, value, "SearchResult", fields); !ok) return tl::unexpected(std::move(ok.error()));
  return r;
}

std::string write_search_result(const SearchResult& r) {
  Json j = Json::object();
  j["title"] = r.title;
  j["url"] = r.url;
  j["snippet"] = r.snippet;
  // With no image the key is absent, not null.
  if (r.image_url) j["image_url"] = *r.image_url;
  return to_compact(j);
}

std::string write_search_result_list(const std::vector<SearchResult>& results) {
  std::string out = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    // The comma goes before every hit but the first, so an empty list gives "[]".
    if (i) out += ',';
    out += write_search_result(results[i]);
  }
  out += ']';
  return out;
}

}  // namespace kelvarin
