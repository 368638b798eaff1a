/*
 * Finds local image files in a reply by splitting it into lines and taking at most one candidate
 * from each. line_candidate tries a marker, then a markdown image, then the bare line;
 * extract_image_path then filters by absolute path, extension, existence and earlier appearance.
 * The loose bare-line form relies on those filters to drop ordinary prose.
 */
#include "backend/reply_images.h"

#include <filesystem>
#include <optional>

#include "records/marker_lines.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The candidate of one line, or nullopt when the line names none.
std::optional<std::string> line_candidate(std::string_view line) {
  const std::string trimmed = text::trim(line);
  std::optional<std::string> marker;
  if (auto body = marker_body(trimmed, kAttachImagePrefix)) {
    std::string inner = text::trim(*body);
    // A marker with an empty body is not a candidate, and the line goes on to the other forms.
    if (!inner.empty()) marker = std::move(inner);
  }
  if (marker) return marker;

  if (line.find("![") != std::string_view::npos) {
    const size_t open = line.find("](");
    if (open != std::string_view::npos) {
      // The target ends at the first closing parenthesis: "![a](/tmp/x.png)" gives "/tmp/x.png".
      const size_t close = line.find(')', open + 2);
      if (close != std::string_view::npos) return text::trim(line.substr(open + 2, close - open - 2));
    }
  }

  // A view into `trimmed`, shortened in place: "- `/tmp/a.png`" ends as "/tmp/a.png".
  std::string_view rest = trimmed;
  while (text::starts_with(rest, "- ")) rest.remove_prefix(2);
  while (text::starts_with(rest, "* ")) rest.remove_prefix(2);
  auto strip_both = [&](char c) {
    while (!rest.empty() && rest.front() == c) rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == c) rest.remove_suffix(1);
  };
  strip_both('`');
  strip_both('"');
  while (!rest.empty() && (rest.back() == ';' || rest.back() == ',' || rest.back() == '.')) rest.remove_suffix(1);
  // A line ending in a colon is taken as a lead-in, not a path.
  if (rest.empty() || rest.back() == ':') return std::nullopt;
  return std::string(rest);
}

bool has_image_extension(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, so ".png" has no extension here, though image_content_type
  // alone would accept it.
  if (dot == std::string::npos || dot == 0) return false;
  return !image_content_type(name).empty();
}

}  // namespace

std::string image_content_type(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string ext = ascii_lower(file_name.substr(dot + 1));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "webp") return "image/webp";
  return {};
}

std::vector<std::string> extract_image_path(std::string_view content) {
  std::vector<std::string> out;
  std::vector<std::filesystem::path> seen;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = content.substr(start, last ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // On the last line this moves past the end, which stops the loop.
    start = last ? content.size() + 1 : end + 1;
    if (last && line.empty()) break;

    auto candidate = line_candidate(line);
    if (!candidate) continue;
    std::string path_text = *candidate;
    // A file URL keeps its leading slash: file:///tmp/x.png names /tmp/x.png.
    if (text::starts_with(path_text, "file://")) path_text.erase(0, 7);
    const std::filesystem::path path(path_text);
    if (!path.is_absolute()) continue;
    if (!has_image_extension(path)) continue;
    std::error_code ec;
    // The error_code overload reports a failed lookup without throwing; such a path is skipped.
    if (!std::filesystem::exists(path, ec) || ec) continue;
    bool duplicate = false;
    // Paths compare by their elements, without resolving them: "/tmp/./a.png" and "/tmp/a.png"
    // count as two.
    for (const auto& s : seen) duplicate = duplicate || s == path;
    if (duplicate) continue;
    seen.push_back(path);
    out.push_back(path_text);
  }
  return out;
}

}  // namespace kelvarin
