#pragma once
// Fast-path discovery: the supervisor whose keywords occur in a request, by routing priority.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"

namespace kelvarin {

//! Backslash before each regular-expression metacharacter of a keyword.
std::string escape_keyword(std::string_view keyword);
//! The first entry of a comma-separated list that occurs as a whole word in `lowered_query`
//! (case-insensitive, Unicode word boundaries); entries are trimmed, empty ones skipped.
std::optional<std::string> first_matching_keyword(std::string_view list, std::string_view lowered_query);

struct FastPathMatch {
  std::string domain;
  std::string keyword;
  bool artifact_keyword = false;  //!< matched in the artifact pass
};
//! The two passes over supervisors already ordered by priority (highest first).
std::optional<FastPathMatch> match_fast_path(const std::vector<Supervisor>& supervisors, std::string_view query,
                                             bool artifacts_selected);

//! Reads the supervisors with keywords and answers the domain of the first match, printing the
//! match; a read failure is printed on standard error and answers nothing.
std::optional<std::string> find_fast_path_domain(const DbHandle& db, std::string_view query, bool artifacts_selected);

}  // namespace kelvarin
