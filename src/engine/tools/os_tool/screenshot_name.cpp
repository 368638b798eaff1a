// Screenshots: a unique file name in the runtime artifacts folder, captured by the helper.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/screenshot_name.h"
#include "engine/utils/tool_runtime.h"
#include "records/datetime_text.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Reserves a UTC-stamped PNG name in the program's runtime folder and lets the desktop helper fill
// the file. capture_screenshot takes the time, gets the folder from runtime_artifacts_dir, claims
// a name with claim_screenshot_path and passes the path on. The claim reports errno values, while
// the runtime folder brings its own error type, so the two are put into words separately before
// they become a ToolError. The file is already on disk when the helper starts and is deleted if
// the helper fails.
std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::string timestamp_name(std::chrono::system_clock::time_point now, int attempt) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The date part and the milliseconds come from the same `now`, so they belong to one instant. A
  // count ending in 045 ms gives "-045".
  std::string name =
      fmt::format("desktop-{}-{:03d}", datetime_text::utc_text(now, "%Y%m%d-%H%M%S"), static_cast<int>(ms % 1000));
  // Attempt 0 keeps the bare name; attempt 2 ends in "-2.png".
  if (attempt > 0) name += fmt::format("-{}", attempt);
  return name + ".png";
}

}  // namespace

namespace os_tool {

tl::expected<std::string, int> claim_screenshot_path(const std::string& dir,
                                                     std::chrono::system_clock::time_point when) {
  // The name is claimed on disk first, so two captures in one millisecond never share a file.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = dir + "/" + timestamp_name(when, attempt);
    // The file is created empty with mode 0600 and closed at once; it serves to hold the name
    // until the helper writes to the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // EEXIST moves on to the next suffix, while any other errno ends the search at once.
    if (errno != EEXIST) return tl::unexpected(errno);
  }
  // Reached after all 10000 names for this millisecond were found taken.
  return tl::unexpected(EEXIST);
}

}  // namespace os_tool

ToolResult<std::string> runtime_artifacts_dir(const std::string& tool) {
  auto fail_with = [&](int err) {
    return tool_fail(
        ToolError::execution_failed(tool, "Failed to prepare runtime artifacts directory: " + os_error_text(err)));
  };
  // The one private runtime folder of the program, so replies can attach what lands here.
  auto base = ensure_runtime_directory();
  if (!base) {
    return tool_fail(ToolError::execution_failed(
        tool, "Failed to prepare runtime artifacts directory: " + base.error().to_string()));
  }
  const std::filesystem::path dir = *base / "artifacts";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail_with(ec.value());
  // Confirms that the path really is a directory before it is handed out; a failed check is
  // reported as ENOTDIR.
  if (!std::filesystem::is_directory(dir, ec)) return fail_with(ENOTDIR);
  return dir.string();
}

ToolResult<std::string> capture_screenshot(const std::string& tool, std::stop_token stop) {
  // The clock is read before the folder work, so the name tells when the capture was asked for.
  const auto now = std::chrono::system_clock::now();
  auto dir = runtime_artifacts_dir(tool);
  if (!dir) return tool_fail(dir.error());
  auto claimed = os_tool::claim_screenshot_path(*dir, now);
  if (!claimed) {
    return tool_fail(ToolError::execution_failed(
        tool, "Failed to prepare runtime artifacts directory: " + os_error_text(claimed.error())));
  }
  const std::string path = *claimed;
  auto answer = os_tool::run_desktop_helper({"screenshot", path}, tool, std::move(stop));
  if (!answer) ::unlink(path.c_str());
  return answer;
}

}  // namespace kelvarin
