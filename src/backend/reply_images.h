#pragma once
// Local image files named by an assistant reply: marker lines, markdown image links and bare
// paths on a line of their own.
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

//! Absolute paths of existing entries with an image extension (png, jpg, jpeg, gif, bmp, webp),
//! each once, in order of first appearance. Never fails.
std::vector<std::string> extract_image_path(std::string_view content);

//! The media type of an image file name by its extension (any case), or the empty text.
std::string image_content_type(std::string_view file_name);

}  // namespace kelvarin
