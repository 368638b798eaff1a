// The database half of fast-path discovery.
#include <iostream>

#include "backend/query.h"
#include "engine/orchestrator/discovery.h"

namespace kelvarin {

std::optional<std::string> find_fast_path_domain(const DbHandle& db, std::string_view query, bool artifacts_selected) {
  auto rows = backend::query_all(
      db,
      "SELECT * FROM supervisors WHERE id IS NOT NULL AND ((fast_path_keywords IS NOT NULL AND fast_path_keywords != "
      "'') OR (artifact_fast_path_keywords IS NOT NULL AND artifact_fast_path_keywords != '')) ORDER BY "
      "routing_priority DESC",
      {}, [](const db::Row& row) { return read_supervisor_row(row); });
  if (!rows) {
    std::cerr << "Error fetching supervisors for fast-path discovery: " << rows.error().to_string() << "\n";
    return std::nullopt;
  }
  auto match = match_fast_path(*rows, query, artifacts_selected);
  if (!match) return std::nullopt;
  if (match->artifact_keyword) {
    std::cout << "🎯 ARTIFACT-FAST-PATH: Query matched artifact keyword '" << match->keyword << "' for domain '"
              << match->domain << "' (artifacts present)\n";
  } else {
    std::cout << "🎯 FAST-PATH: Query matched keyword '" << match->keyword << "' for domain '" << match->domain
              << "'\n";
  }
  std::cout << std::flush;
  return match->domain;
}

}  // namespace kelvarin
