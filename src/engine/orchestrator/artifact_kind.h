#pragma once
// The kind, content type and label under which a step's outputs are recorded as artifacts.
#include <string>
#include <string_view>
#include <utility>

namespace kelvarin {

struct ArtifactKind {
  std::string kind;          //!< "link", "image", "file", "record" or "note"
  std::string content_type;  //!< a MIME type
};

ArtifactKind infer_artifact_kind(std::string_view text);
std::string artifact_label(std::string_view kind, std::string_view given_text, std::string_view content);
//! The MIME type of a file extension (without the dot, any case), or "application/octet-stream".
std::string mime_type_for_extension(std::string_view extension);

}  // namespace kelvarin
