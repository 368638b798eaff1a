#include "engine/utils/tool_runtime.h"

#include <filesystem>
#include <system_error>

namespace kelvarin {

Result<std::string> stage_tool_runtime(const DbHandle&) {
  std::error_code ec;
  const auto dir = std::filesystem::current_path() / "kelvarin_runtime";
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return dir.string();
}

}  // namespace kelvarin
