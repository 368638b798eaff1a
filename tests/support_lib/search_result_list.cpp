/*
 * Reads a JSON array into search results by running the single-record reader on each item, with
 * failure reported through the Result.
 */
#include "support_lib/search_result_list.h"

#include "support/json_reader.h"

namespace kelvarin::testing {

Result<std::vector<SearchResult>> read_search_result_list(std::string_view text) {
  return read_json_text<std::vector<SearchResult>>(text, [](const JsonSource& s, const JsonValue& v) {
    return read_list<SearchResult>(s, v, [&s](const JsonValue& item) { return read_search_result(s, item); });
  });
}

}  // namespace kelvarin::testing
