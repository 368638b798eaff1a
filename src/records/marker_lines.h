#pragma once
// Marker lines inside a stored message: the selected-context headers, one line per selected
// artifact or work item, and attached images. The engine reads them out of a request, the server
// and the page hide them; all of them go by these rules.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

inline constexpr std::string_view kArtifactContextHeader = "ARTIFACT_CONTEXT:";
inline constexpr std::string_view kWorkItemContextHeader = "WORK_ITEM_CONTEXT:";
inline constexpr std::string_view kArtifactRefPrefix = "[[ARTIFACT_REF:";
inline constexpr std::string_view kWorkItemRefPrefix = "[[WORK_ITEM_REF:";
inline constexpr std::string_view kAttachImagePrefix = "[[ATTACH_IMAGE:";
inline constexpr std::string_view kMarkerSuffix = "]]";

//! Splits at line feeds; a carriage return before a line feed belongs to the break, and a final
//! line break opens no further line.
std::vector<std::string_view> split_message_lines(std::string_view text);
//! True for "ARTIFACT_CONTEXT:" and "WORK_ITEM_CONTEXT:" (the line already trimmed).
bool is_context_header(std::string_view trimmed_line);
//! What stands between `prefix` and "]]" when the trimmed line is such a marker.
std::optional<std::string_view> marker_body(std::string_view trimmed_line, std::string_view prefix);
//! False for a marker line, true for every other line.
bool is_visible_message_line(std::string_view line);
//! The text without its marker lines, trimmed.
std::string strip_context_markers(std::string_view text);
//! "[[ATTACH_IMAGE:" + path + "]]".
std::string attach_image_line(std::string_view path);

}  // namespace kelvarin
