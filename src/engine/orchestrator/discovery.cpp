// The database half of fast-path discovery.

#include "engine/orchestrator/discovery.h"

#include "backend/supervisors.h"
#include "support/log.h"

namespace kelvarin {

std::optional<std::string> find_fast_path_domain(const DbHandle& db, std::string_view query, bool artifacts_selected) {
  // A failed read and a query without a match both come back as nullopt, so the error log is the
  // one thing that tells them apart.
  auto rows = list_fast_path_supervisors(db);
  if (!rows) {
    log::error("Error fetching supervisors for fast-path discovery: {}", rows.error().to_string());
    return std::nullopt;
  }
  // The first hit wins and nothing is sorted here, so the rows must already arrive highest
  // priority first.
  auto match = match_fast_path(*rows, query, artifacts_selected);
  if (!match) return std::nullopt;
  if (match->artifact_keyword) {
    log::info("🎯 ARTIFACT-FAST-PATH: Query matched artifact keyword '{}' for domain '{}' (artifacts present)",
              match->keyword, match->domain);
  } else {
    log::info("🎯 FAST-PATH: Query matched keyword '{}' for domain '{}'", match->keyword, match->domain);
  }
  return match->domain;
}

}  // namespace kelvarin
