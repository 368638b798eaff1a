#pragma once
// How many times a marker appears in a text: tests check which references a message carries by
// counting them, not by looking for an id's digits, which generated ids and times may also hold.
#include <cstddef>
#include <string_view>

namespace kelvarin::testing {

inline size_t occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace kelvarin::testing
