// File preview, opening files and links, launching applications, and the search of the user's
// folders that runs when the workspace listing finds nothing.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/desktop/commands.h"
#include "platform/desktop/launcher.h"
#include "platform/desktop/wildcard.h"
#include "support/text.h"

namespace kelvarin::desktop {

namespace fs = std::filesystem;

namespace {

// The clean-up works on the text alone, so symlinks are not resolved. Trailing slashes go because
// the last component of "/a/b/" is empty, and read_file_command takes the name from this result:
// with the working folder /a/b, "." becomes "/a/b/" and then "/a/b". The root "/" keeps its slash.
std::string full_name(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec).lexically_normal();
  std::string s = abs.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The extension as .NET's Path.GetExtension reads it.
std::string extension_of(const std::string& name) {
  // The dot is part of the result: "a.tar.gz" gives ".gz" and ".bashrc" gives the whole name. A
  // name without a dot, or ending in one, gives an empty string.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An empty path, or one whose status cannot be read, counts as missing instead of throwing.
bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::path(path), ec);
}

// -like with the value's own wildcards; a malformed pattern matches nothing.
bool like(const std::string& s, const std::string& pattern) { return wildcard_match(s, pattern).value_or(false); }

}  // namespace

CommandResult read_file_command(const std::string& path) {
  if (!exists(path)) return fail("File not found: " + path);
  const fs::path p(path);
  const std::string full = full_name(p);
  const std::string name = fs::path(full).filename().string();
  const std::string ext = extension_of(name);
  std::error_code ec;
  const bool is_dir = fs::is_directory(p, ec);
  // Size stays null for a folder and when the size cannot be read, so null is distinct from an
  // empty file's 0.
  Json size = nullptr;
  if (!is_dir) {
    const auto n = fs::file_size(p, ec);
    if (!ec) size = static_cast<uint64_t>(n);
  }
  Json preview = nullptr;
  static const std::set<std::string> text_exts = {".txt",  ".md",  ".json", ".rs", ".toml",
                                                  ".yaml", ".yml", ".log",  ".csv"};
  if (!is_dir && text_exts.count(text::to_lower(ext))) {
    const std::string content = text::sanitize_utf8(read_all(p));
    // An empty file and one that cannot be opened both read as empty text, and both leave the
    // preview null.
    if (!content.empty()) preview = text::take_chars(content, 4000);
  }
  return to_compact(Json{{"action", "read_file"},
                         {"path", text::sanitize_utf8(full)},
                         {"name", text::sanitize_utf8(name)},
                         {"extension", text::sanitize_utf8(ext)},
                         {"size", size},
                         {"preview", preview}});
}

CommandResult open_file_command(const std::string& path) {
  if (!exists(path)) return fail("File not found: " + path);
  // Normalising folds repeated slashes, so the path handed on cannot contain "://" and
  // open_with_default treats it as a file, not as a link.
  const std::string full = full_name(path);
  if (auto opened = open_with_default(full); !opened)
    return fail(std::move(opened.error()).with_context("Failed to open '" + full + "'"));
  return to_compact(Json{{"action", "open_file"}, {"path", text::sanitize_utf8(full)}, {"ok", true}});
}

CommandResult launch_command(const std::string& app) {
  if (auto started = launch_application(app); !started)
    return fail(std::move(started.error()).with_context("Failed to launch '" + app + "'"));
  // Here ok means that no failure was seen at the start; the program may have ended since.
  return to_compact(Json{{"action", "launch"}, {"app", app}, {"ok", true}});
}

CommandResult open_url_command(const std::string& url) {
  if (auto opened = open_with_default(url); !opened)
    return fail(std::move(opened.error()).with_context("Failed to open '" + url + "'"));
  return to_compact(Json{{"action", "open_url"}, {"url", url}, {"ok", true}});
}

CommandResult find_files_command(const std::string& query) {
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  std::error_code ec;
  const std::string cwd = fs::current_path(ec).string();
  std::vector<std::string> roots;
  // Without HOME the last four entries are empty strings, which exists() drops along with missing
  // folders. The order matters: the working folder is searched first, and the limits below can end
  // the search before later roots are reached.
  for (const std::string& r :
       {cwd, home.empty() ? std::string() : home + "/Desktop", home.empty() ? std::string() : home + "/Documents",
        home.empty() ? std::string() : home + "/Downloads", home.empty() ? std::string() : home + "/OneDrive"}) {
    if (exists(r) && std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  }

  const std::string lower_query = text::to_lower(query);
  std::vector<std::string> tokens;
  {
    static const std::set<std::string> stop = {"find", "path", "file", "files", "pc", "computer", "my", "the", "in"};
    std::string piece;
    auto flush = [&] {
      // "find my tax report.pdf" leaves "tax", "report" and "pdf": "find" is a stop word and "my"
      // is too short.
      if (!piece.empty() && text::char_count(piece) >= 3 && !stop.count(piece)) tokens.push_back(piece);
      piece.clear();
    };
    for (char c : lower_query) {
      if (std::string_view(" ?.,:;\\/").find(c) != std::string_view::npos) {
        flush();
      } else {
        piece += c;
      }
    }
    flush();
    // A query made only of stop words or short pieces, such as "my pc", is searched for as one
    // whole phrase.
    if (tokens.empty()) tokens.push_back(lower_query);
  }

  struct Entry {
    Json record;
    int score;
    std::string path;
  };
  std::vector<Entry> found;
  std::set<std::string> seen;
  auto record = [](const fs::path& p) {
    return Json{{"name", text::sanitize_utf8(p.filename().string())},
                {"path", text::sanitize_utf8(p.string())},
                {"directory", text::sanitize_utf8(p.parent_path().string())},
                {"extension", text::sanitize_utf8(extension_of(p.filename().string()))}};
  };
  // Walks one root and passes regular files to `take`, which returns false to end that walk. A
  // root that cannot be opened yields nothing.
  auto files_under = [](const std::string& root, const std::function<bool(const fs::path&)>& take) {
    std::error_code walk_ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, walk_ec), end;
    while (!walk_ec && it != end) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && !take(it->path())) return;
      it.increment(walk_ec);
      if (walk_ec) {
        walk_ec.clear();  // an unreadable folder is passed over
        it.pop(walk_ec);
      }
    }
  };

  for (const auto& root : roots) {
    for (const auto& token : tokens) {
      const std::string pattern = "*" + token + "*";
      size_t taken = 0;
      files_under(root, [&](const fs::path& p) {
        if (!like(p.filename().string(), pattern)) return true;
        // Counted before the duplicate check, so files already found through another token or an
        // overlapping root also use up the 25 matches allowed per root and token.
        ++taken;
        const std::string full = text::to_lower(p.string());
        if (seen.insert(full).second) {
          const std::string name = text::to_lower(p.filename().string());
          // Scores add up over all tokens, whichever one found the file. For the query
          // "report.pdf", Desktop/report.pdf gets 200 for the exact name, 30 + 10 for each of its
          // two tokens and 5 for the desktop folder: 285.
          int score = name == lower_query ? 200 : 0;
          for (const auto& t : tokens) {
            if (name == t) score += 80;
            if (like(name, "*" + t + "*")) score += 30;
            if (like(full, "*" + t + "*")) score += 10;
          }
          if (like(full, "*/kelvarin/src/*")) score += 40;
          if (like(full, "*/desktop/*")) score += 5;
          found.push_back({record(p), score, p.string()});
        }
        return taken < 25;
      });
      // Tested only between walks, so a walk that begins with 39 entries can still add 25 and end
      // with 64.
      if (found.size() >= 40) break;
    }
    if (found.size() >= 40) break;
  }
  // Runs only when no file name matched. The whole path now counts too, so "tax" finds
  // Documents/taxes/2023.ods through its folder. Every hit scores 1, which leaves the order to the
  // path alone.
  if (found.empty()) {
    for (const auto& root : roots) {
      size_t taken = 0;
      files_under(root, [&](const fs::path& p) {
        const std::string name = text::to_lower(p.filename().string()), full = text::to_lower(p.string());
        bool hit = false;
        for (const auto& t : tokens) hit = hit || like(name, "*" + t + "*") || like(full, "*" + t + "*");
        if (!hit) return true;
        ++taken;
        if (seen.insert(full).second) found.push_back({record(p), 1, p.string()});
        return taken < 20;
      });
      if (found.size() >= 20) break;
    }
  }
  // Sorting has to come before the cut to 20, since entries are gathered in walk order and the
  // best may come last. Equal scores are ordered by path, ignoring case.
  std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    if (a.score != b.score) return a.score > b.score;
    return text::to_lower(a.path) < text::to_lower(b.path);
  });
  Json results = Json::array();
  for (size_t i = 0; i < found.size() && i < 20; ++i) results.push_back(found[i].record);
  // A single root is written as a plain string, while none or several are written as an array, so
  // readers of the result must accept both forms.
  Json roots_json = roots.size() == 1 ? Json(roots[0]) : Json(roots);
  return to_compact(Json{{"action", "find_files"}, {"query", query}, {"roots", roots_json}, {"results", results}});
}

}  // namespace kelvarin::desktop
