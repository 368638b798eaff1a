/*
 * Splits a stored message into lines, tells marker lines by their exact form and strips them out.
 * Stripping walks the split lines and keeps those that pass the visibility test, which trims a
 * line before comparing it, so an indented marker is hidden too.
 */
#include "records/marker_lines.h"

#include "support/text.h"

namespace kelvarin {

// The views point into `text`, which must outlive them. Empty text gives no lines, "\n" gives one
// empty line.
std::vector<std::string_view> split_message_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // After the last line this is size + 1, which ends the loop.
    start = end + 1;
  }
  return lines;
}

bool is_context_header(std::string_view trimmed_line) {
  return trimmed_line == kArtifactContextHeader || trimmed_line == kWorkItemContextHeader;
}

std::optional<std::string_view> marker_body(std::string_view trimmed_line, std::string_view prefix) {
  // The length test keeps the subtraction below from wrapping. "[[ARTIFACT_REF:]]" passes with an
  // empty body and still counts as a marker.
  if (trimmed_line.size() < prefix.size() + kMarkerSuffix.size() || !trimmed_line.starts_with(prefix) ||
      !trimmed_line.ends_with(kMarkerSuffix))
    return std::nullopt;
  return trimmed_line.substr(prefix.size(), trimmed_line.size() - prefix.size() - kMarkerSuffix.size());
}

bool is_visible_message_line(std::string_view line) {
  const std::string t = text::trim(line);
  if (is_context_header(t)) return false;
  for (std::string_view prefix : {kAttachImagePrefix, kArtifactRefPrefix, kWorkItemRefPrefix})
    if (marker_body(t, prefix)) return false;
  return true;
}

std::string strip_context_markers(std::string_view text) {
  std::string kept;
  bool first = true;
  for (const auto line : split_message_lines(text)) {
    if (!is_visible_message_line(line)) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  return text::trim(kept);
}

std::string attach_image_line(std::string_view path) {
  return std::string(kAttachImagePrefix) + std::string(path) + std::string(kMarkerSuffix);
}

}  // namespace kelvarin
