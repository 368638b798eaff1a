// Screenshots: a unique file name in the runtime artifacts folder, captured by the helper.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/os_tool.h"
#include "engine/tools/os_tool/screenshot_name.h"
#include "support/text.h"

namespace kelvarin {

namespace {

// Prepares a per-user artifacts folder, reserves a fresh PNG name in it and has the desktop helper
// write the picture there. capture_screenshot drives the steps: runtime_artifacts_dir builds on
// private_temp_dir, then claim_screenshot_path creates an empty file, and its path goes to the
// helper. The folder check and the claim report plain errno values, which the two ToolResult
// functions turn into a ToolError with readable text. The claimed file exists before the helper
// runs, so a failed capture has to remove it again.
std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// The user's private temporary folder: $TMPDIR (or /tmp)/kelvarin-<uid>, mode 0700, owned by us.
tl::expected<std::string, int> private_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. With no TMPDIR and uid 1000 the folder is /tmp/kelvarin-1000.
  const std::string base = (tmp && *tmp) ? tmp : "/tmp";
  const std::string dir = fmt::format("{}/kelvarin-{}", base, ::getuid());
  // EEXIST passes because an earlier run may have left the folder; the checks below then decide
  // whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(errno);
  struct stat st;
  // lstat does not follow a link at the end of the path, so a link shows up as a link and fails
  // the S_ISDIR test.
  if (::lstat(dir.c_str(), &st) != 0) return tl::unexpected(errno);
  // Someone else's folder or a link in its place is refused: nothing of ours goes there.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return tl::unexpected(EACCES);
  // The mode given to mkdir has no effect on a folder that already existed. With 0755, 0755 & 077
  // is 055, so the mode is set back to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return tl::unexpected(errno);
  return dir;
}

std::string timestamp_name(std::chrono::system_clock::time_point now, int attempt) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // The remainder is padded to three digits: 5007 ms gives second 5 and "007", which keeps names
  // of equal length and in time order.
  std::string name = fmt::format("desktop-{}-{:03d}", stamp, static_cast<int>(ms % 1000));
  if (attempt > 0) name += fmt::format("-{}", attempt);
  return name + ".png";
}

}  // namespace

namespace os_tool {

tl::expected<std::string, int> claim_screenshot_path(const std::string& dir, std::chrono::system_clock::time_point when) {
  // The name is claimed on disk first, so two captures in one millisecond never share a file.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = dir + "/" + timestamp_name(when, attempt);
    // O_EXCL with O_CREAT makes the existence test and the creation one atomic step, so two
    // processes cannot both get the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another attempt; an error such as a missing folder would come
    // back for the next suffix too.
    if (errno != EEXIST) return tl::unexpected(errno);
  }
  return tl::unexpected(EEXIST);
}

}  // namespace os_tool

ToolResult<std::string> runtime_artifacts_dir(const std::string& tool) {
  auto fail_with = [&](int err) {
    return tool_fail(ToolError::execution_failed(tool, "Failed to prepare runtime artifacts directory: " + os_error_text(err)));
  };
  auto base = private_temp_dir();
  if (!base) return fail_with(base.error());
  const std::filesystem::path dir = std::filesystem::path(*base) / "kelvarin_runtime" / "artifacts";
  std::error_code ec;
  // Folders that already exist are no error here, and the error_code overload reports failures
  // without throwing.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail_with(ec.value());
  if (!std::filesystem::is_directory(dir, ec)) return fail_with(ENOTDIR);
  return dir.string();
}

ToolResult<std::string> capture_screenshot(const std::string& tool, std::stop_token stop) {
  const auto now = std::chrono::system_clock::now();
  auto dir = runtime_artifacts_dir(tool);
  if (!dir) return tool_fail(dir.error());
  auto claimed = os_tool::claim_screenshot_path(*dir, now);
  if (!claimed) {
    return tool_fail(ToolError::execution_failed(tool, "Failed to prepare runtime artifacts directory: " + os_error_text(claimed.error())));
  }
  const std::string path = *claimed;
  auto answer = os_tool::run_desktop_helper({"screenshot", path}, tool, std::move(stop));
  // Removes the claimed file when the helper fails, so that no empty or partial picture stays
  // behind.
  if (!answer) ::unlink(path.c_str());
  return answer;
}

}  // namespace kelvarin
