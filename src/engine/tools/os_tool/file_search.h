#pragma once
// File search of os_tool: a fast ranked listing of the working directory through `rg --files`,
// and the helper's slower search of the user's folders when that finds nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/tools/tool_error.h"

namespace kelvarin::os_tool {

struct ScoredPath {
  int32_t score = 0;
  std::filesystem::path path;
};

//! The search tokens of a query (lower-cased pieces of 3 bytes or more that are no stop word).
std::vector<std::string> query_tokens(const std::string& query);
bool is_search_token(const std::string& piece);
//! The score of one line of `rg --files` output, or nothing when it scores below 1.
std::optional<ScoredPath> score_file_match(const std::filesystem::path& root, const std::string& needle,
                                           const std::vector<std::string>& tokens, const std::string& line);
//! {name, path, directory, extension} of a candidate.
Json file_match_record(const ScoredPath& candidate);
//! The find_files answer for `query` (FileSearchResult).
ToolResult<std::string> find_files(const std::string& query, std::stop_token stop = {});

}  // namespace kelvarin::os_tool
