// The database half of fast-path discovery.
#include <iostream>

#include "engine/orchestrator/discovery.h"

#include "backend/supervisors.h"

namespace kelvarin {

std::optional<std::string> find_fast_path_domain(const DbHandle& db, std::string_view query, bool artifacts_selected) {
  auto rows = list_fast_path_supervisors(db);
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
