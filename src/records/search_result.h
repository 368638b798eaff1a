#pragma once
// One web search hit. A reply carries a list of them as one compact JSON array after the
// "---SEARCH_RESULTS---" line. Texts are plain: nothing here escapes or decodes HTML.
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace kelvarin {

class JsonSource;
struct JsonValue;

struct SearchResult {
  std::string title;
  std::string url;
  std::string snippet;
  std::optional<std::string> image_url;

  bool operator==(const SearchResult&) const = default;
};

Result<SearchResult> read_search_result(const JsonSource& source, const JsonValue& value);
//! Compact JSON object; `image_url` is left out when there is no image.
std::string write_search_result(const SearchResult& result);
//! "[" + the results separated by "," + "]".
std::string write_search_result_list(const std::vector<SearchResult>& results);

}  // namespace kelvarin
