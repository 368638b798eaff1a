/*
 * Builds `Tool` rows in memory for the dispatcher tests, either one row with a chosen safety level
 * and description or a list from names alone, which takes the defaults.
 */
#pragma once
// Tool rows for dispatcher tests.
#include <string>
#include <vector>

#include "records/rows.h"

namespace kelvarin::testing {

inline Tool make_tool(std::string name, std::string safety_level = "standard", std::string description = "") {
  Tool t;
  t.name = std::move(name);
  t.safety_level = std::move(safety_level);
  t.description = std::move(description);
  t.language = "rust";
  return t;
}

inline std::vector<Tool> tools_named(std::initializer_list<const char*> names) {
  std::vector<Tool> out;
  for (auto n : names) out.push_back(make_tool(n));
  return out;
}

}  // namespace kelvarin::testing
