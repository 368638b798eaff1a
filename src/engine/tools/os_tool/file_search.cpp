/*
 * Ranks the files under the working directory against a query and falls back to the desktop helper
 * when that gives no result. find_files tries fast_path first, which lists files with `rg`, scores
 * each line through score_file_match, sorts, drops repeated paths and returns at most 20 records
 * as JSON. The query is used in two forms, whole as the needle and cut into tokens, and both are
 * lower-cased because names and paths are compared in lower case.
 */
#include "engine/tools/os_tool/file_search.h"

#include <algorithm>
#include <system_error>

#include "engine/tools/os_tool/desktop_helper.h"
#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace fs = std::filesystem;

namespace {

// The dot is a separator, so "report.pdf" is searched as "report" and "pdf"; the whole name still
// counts through the needle.
constexpr std::string_view kSeparators = " ?.,:;\\/";
constexpr size_t kMaxResults = 20;

std::optional<fs::path> working_dir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

// Compares two paths component by component (so "a//b" and "a/b" are one path).
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

// Expects a lower-cased piece, since the stop words are compared exactly. The length is in bytes.
bool is_search_token(const std::string& piece) {
  if (piece.size() < 3) return false;
  for (std::string_view stop : {"the", "find", "path", "file", "files", "computer"}) {
    if (piece == stop) return false;
  }
  return true;
}

std::vector<std::string> query_tokens(const std::string& query) {
  const std::string lower = text::to_lower(query);
  std::vector<std::string> tokens;
  size_t start = 0;
  // Runs one step past the end so that the last piece is closed like the others.
  for (size_t i = 0; i <= lower.size(); ++i) {
    if (i == lower.size() || kSeparators.find(lower[i]) != std::string_view::npos) {
      std::string piece = text::trim(std::string_view(lower).substr(start, i - start));
      if (is_search_token(piece)) tokens.push_back(std::move(piece));
      start = i + 1;
    }
  }
  // A query of stop words or short pieces only, such as "the file", is kept whole as one token; a
  // blank query gives no tokens.
  if (tokens.empty()) {
    std::string needle = text::to_lower(text::trim(query));
    if (!needle.empty()) tokens.push_back(std::move(needle));
  }
  return tokens;
}

std::optional<ScoredPath> score_file_match(const fs::path& root, const std::string& needle,
                                           const std::vector<std::string>& tokens, const std::string& line) {
  const std::string trimmed = text::trim(line);
  if (trimmed.empty()) return std::nullopt;
  const fs::path path = root / fs::path(trimmed);  // an absolute line stands for itself
  const std::string full = text::to_lower(text::sanitize_utf8(path.string()));
  const std::string name =
      path.has_filename() ? text::to_lower(text::sanitize_utf8(path.filename().string())) : std::string();

  // For the needle "main.cpp" with tokens "main" and "cpp", /w/main.cpp gets 200 for the equal
  // name and 30 + 10 for each token, 280 in all. A token in the name is also in the full path, so
  // it earns 40, while one found only in a directory earns 10.
  int32_t score = name == needle ? 200 : 0;
  for (const auto& token : tokens) {
    if (name == token) score += 80;
    if (text::contains(name, token)) score += 30;
    if (text::contains(full, token)) score += 10;
  }
  if (text::contains(full, "\\kelvarin\\src\\") || text::contains(full, "/kelvarin/src/")) score += 40;
  if (text::contains(full, "\\desktop\\") || text::contains(full, "/desktop/")) score += 5;
  if (score < 1) return std::nullopt;
  return ScoredPath{score, path};
}

// File names need not be valid UTF-8, so each string is sanitized before it goes into the JSON.
Json file_match_record(const ScoredPath& candidate) {
  const auto& p = candidate.path;
  const std::string name = p.has_filename() ? p.filename().string() : std::string();
  std::string extension;
  // The extension keeps its dot and starts at the last one: "a.tar.gz" gives ".gz". A name whose
  // only dot comes first, such as ".bashrc", has none.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) extension = name.substr(dot);
  return Json{{"name", text::sanitize_utf8(name)},
              {"path", text::sanitize_utf8(p.string())},
              {"directory", text::sanitize_utf8(p.has_filename() ? p.parent_path().string() : std::string())},
              {"extension", text::sanitize_utf8(extension)}};
}

namespace {

// Nothing here means that the helper should search instead. A failed `rg` run, a blank query and
// an empty result all end that way, so no error from this path reaches the caller.
std::optional<std::string> fast_path(const std::string& query, std::stop_token stop) {
  auto root = working_dir();
  if (!root) return std::nullopt;
  const std::string needle = text::to_lower(text::trim(query));
  if (needle.empty()) return std::nullopt;
  const auto tokens = query_tokens(query);

  ProcessOptions options;
  options.argv = {"rg", "--files", root->string()};
  options.stop = std::move(stop);
  options.timeout = std::chrono::milliseconds(kHelperTimeoutMs);
  options.max_output_bytes = 256 * 1024 * 1024;
  auto run = run_process(options);
  if (!run || !run->success()) return std::nullopt;

  std::vector<ScoredPath> candidates;
  for (const auto& line : text::split(run->stdout_text, "\n")) {
    if (auto scored = score_file_match(*root, needle, tokens, line)) candidates.push_back(std::move(*scored));
  }
  // Ties are ordered by path, which makes the answer repeatable and puts identical paths, whose
  // scores are equal, next to each other for the duplicate test below.
  std::stable_sort(candidates.begin(), candidates.end(), [](const ScoredPath& a, const ScoredPath& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path.string() < b.path.string();
  });
  Json results = Json::array();
  const ScoredPath* last = nullptr;
  for (const auto& c : candidates) {
    // Compares with the last kept path only, so it depends on the sort above.
    if (last && same_path(last->path, c.path)) continue;
    last = &c;
    results.push_back(file_match_record(c));
    if (results.size() == kMaxResults) break;
  }
  if (results.empty()) return std::nullopt;

  Json roots = Json::array();
  // The directory is read again here; if that fails, the roots stay an empty array and the results
  // are still returned.
  if (auto again = working_dir()) roots.push_back(text::sanitize_utf8(again->string()));
  Json answer = {{"action", "find_files"},
                 {"query", query},
                 {"roots", roots},
                 {"source", "workspace_fast_path"},
                 {"results", results}};
  return to_compact(answer);
}

}  // namespace

ToolResult<std::string> find_files(const std::string& query, std::stop_token stop) {
  // The stop token is copied for this call because the helper run below needs it too.
  if (auto fast = fast_path(query, stop)) return *fast;
  return run_desktop_helper({"find-files", query}, "os_tool", std::move(stop));
}

}  // namespace kelvarin::os_tool
