#include "engine/system/protoc.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

std::optional<std::string> find_protoc() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("PROTOC")) {
    const std::string value = env;
    if (text::sanitize_utf8(value) == value) candidates.push_back(value);
  }
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (!ec) candidates.push_back((cwd / "tools" / "bin" / "protoc").string());
  for (const auto& candidate : candidates) {
    const std::string trimmed = text::trim(candidate);
    if (trimmed.empty()) continue;
    std::error_code exists_ec;
    // Any kind of entry counts when its metadata can be read; a dangling link names nothing.
    const auto status = std::filesystem::status(trimmed, exists_ec);
    if (!exists_ec && std::filesystem::exists(status)) return candidate;
  }
  // Last resort: the search path.
  return find_executable("protoc");
}

}  // namespace kelvarin
