/*
 * Splits a stored list into entries, matches targets against them and compares two lists.
 * matches_allowlist is false for an empty list, so a caller that wants "empty allows everything"
 * has to test for that first.
 */
#include "records/allowlist.h"

#include <algorithm>

#include "support/text.h"

namespace kelvarin::allowlist {

std::vector<std::string> entries(std::string_view stored) {
  std::vector<std::string> out;
  for (const auto& line : text::split(stored, "\n")) {
    std::string entry = text::trim(line);  // a carriage return is white space too
    if (!entry.empty()) out.push_back(std::move(entry));
  }
  return out;
}

bool matches_allowlist(const std::vector<std::string>& entries, std::string_view lowered_target) {
  for (const auto& e : entries)
    if (text::contains(lowered_target, text::to_lower(e))) return true;
  return false;
}

bool lets_more_through(std::string_view stored, std::string_view value) {
  const auto before = entries(stored);
  if (before.empty()) return false;  // an empty list lets every target through
  const auto after = entries(value);
  if (after.empty()) return true;
  return std::any_of(after.begin(), after.end(), [&](const std::string& entry) {
    // Compared exactly, case included: with "Notepad" stored, "notepad" counts as new. Removing or
    // reordering entries does not, as long as one remains.
    return std::find(before.begin(), before.end(), entry) == before.end();
  });
}

}  // namespace kelvarin::allowlist
