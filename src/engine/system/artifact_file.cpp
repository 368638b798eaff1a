#include "engine/system/artifact_file.h"

#include <filesystem>
#include <string>

#include "backend/artifacts.h"
#include "platform/open_path.h"
#include "support/text.h"

namespace kelvarin {

Result<void> open_artifact_file(const DbHandle& db, int64_t artifact_id) {
  auto artifact = get_artifact(db, artifact_id);
  if (!artifact) return fail(artifact.error());
  if (!*artifact) return fail(ErrorKind::kNotFound, "artifact " + std::to_string(artifact_id) + " no longer exists");
  const auto& path = (*artifact)->file_path;
  if (!path || text::trim(*path).empty()) return fail(ErrorKind::kInvalidInput, "the artifact has no file");
  // An artifact is a file: a folder its row names is no output of a run to open.
  std::error_code ec;
  if (std::filesystem::is_directory(text::trim(*path), ec))
    return fail(ErrorKind::kInvalidInput, "the artifact names a folder, not a file: " + text::trim(*path));
  // What the row names may come from a model's reply: nothing that would run is opened.
  if (auto refused = not_openable(*path)) return fail(ErrorKind::kInvalidInput, *refused);
  return open_path(*path);
}

}  // namespace kelvarin
