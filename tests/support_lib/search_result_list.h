#pragma once
// A whole reply's list of search hits read back, for the tests and benchmarks: the program only
// writes such lists, the page reads them.
#include <string_view>
#include <vector>

#include "records/search_result.h"

namespace kelvarin::testing {

//! Reads a whole text that holds one array of results; the first bad element fails the read.
Result<std::vector<SearchResult>> read_search_result_list(std::string_view text);

}  // namespace kelvarin::testing
