// The pure half of fast-path discovery, kept apart from the database read.
#include "engine/orchestrator/discovery.h"

#include "support/regex.h"
#include "support/text.h"

namespace kelvarin {

// Works byte by byte: UTF-8 bytes above ASCII equal none of the specials and pass unchanged. For
// example, c++ becomes c\+\+.
std::string escape_keyword(std::string_view keyword) {
  static constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  for (const char c : keyword) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> first_matching_keyword(std::string_view list, std::string_view lowered_query) {
  // List order decides, not position in the query: with "draw, plot", the query "plot then draw"
  // gives "draw".
  for (const auto& piece : text::split(list, ",")) {
    std::string keyword = text::trim(piece);
    if (keyword.empty()) continue;
    auto pattern = Regex::compile("\\b" + escape_keyword(keyword) + "\\b", Regex::kCaseless);
    // An entry whose pattern does not compile is passed over, so the later entries still get their
    // chance.
    if (!pattern) continue;
    if (pattern->matches(lowered_query)) return keyword;
  }
  return std::nullopt;
}

std::optional<FastPathMatch> match_fast_path(const std::vector<Supervisor>& supervisors, std::string_view query,
                                             bool artifacts_selected) {
  const std::string lowered = text::to_lower(query);
  for (const auto& s : supervisors) {
    // This skips the supervisor in the first pass only; its artifact keywords can still win below.
    if (artifacts_selected && s.skip_fast_path_if_artifacts) continue;
    if (!s.fast_path_keywords) continue;
    if (auto k = first_matching_keyword(*s.fast_path_keywords, lowered)) return FastPathMatch{s.domain, *k, false};
  }
  // Reached once no ordinary keyword matched, so a low-priority supervisor's ordinary keyword
  // beats the top supervisor's artifact keyword.
  if (!artifacts_selected) return std::nullopt;
  for (const auto& s : supervisors) {
    if (!s.artifact_fast_path_keywords) continue;
    if (auto k = first_matching_keyword(*s.artifact_fast_path_keywords, lowered))
      return FastPathMatch{s.domain, *k, true};
  }
  return std::nullopt;
}

}  // namespace kelvarin
