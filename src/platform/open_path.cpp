#include "platform/open_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/outside_file.h"
#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

namespace {
// The opener may stay in the foreground as long as the application it started (xdg-open's generic
// mode does); after this wait it is left running, never killed: the application must not die with it.
constexpr std::chrono::seconds kOpenerWait{10};
}  // namespace

Result<void> open_path(const std::string& path) {
  const std::string trimmed = text::trim(path);
  if (trimmed.empty()) return fail(ErrorKind::kInvalidInput, "Path is empty");
  std::error_code ec;
  // Only an existing entry is opened; its absolute form can never read as an option.
  const auto target = std::filesystem::absolute(trimmed, ec);
  // What cannot be opened is the path's fault, not the program's.
  if (ec || !std::filesystem::exists(target, ec))
    return fail(ErrorKind::kInvalidInput, "Failed to open path: " + trimmed);
  const char* chosen = std::getenv("KELVARIN_OPENER");
  const std::string opener = chosen && *chosen ? chosen : "xdg-open";
  // A missing opener reads as the system's own message.
  if (!find_executable(opener)) return fail(std::strerror(ENOENT));
  ProcessOptions options;
  options.argv = {opener, target.string()};
  options.detach = true;
  options.detach_wait = kOpenerWait;
  auto status = run_process(options);
  if (!status) return fail(status.error());
  // Still running after the wait: it has started the application and stays with it.
  if (!status->running && status->exit_code != 0)
    return fail(ErrorKind::kInvalidInput, "Failed to open path: " + trimmed);
  return {};
}

std::optional<std::string> not_openable(const std::string& path) {
  const std::string trimmed = text::trim(path);
  if (trimmed.empty()) return "Path is empty";
  struct stat st {};
  if (::stat(trimmed.c_str(), &st) != 0) return "Failed to open path: " + trimmed;
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return "Failed to open path: " + trimmed;
  if ((st.st_mode & 0111) != 0) return "Refused to open a program: " + trimmed;
  if (is_protected_file(trimmed)) return "Refused to open the program's own database file: " + trimmed;
  const std::string name = text::to_lower(std::filesystem::path(trimmed).filename().string());
  bool launcher = name.size() > 8 && name.ends_with(".desktop");
  if (!launcher) {
    auto file = open_outside_file(trimmed);
    // Refused here too when the path changed since the test above.
    if (!file) return "Failed to open path: " + trimmed;
    std::string head(4096, '\0');
    const ssize_t got = ::read(file->fd(), head.data(), head.size());
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    launcher = head.find("[Desktop Entry]") != std::string::npos;
  }
  if (launcher) return "Refused to open a desktop launcher: " + trimmed;
  return std::nullopt;
}

}  // namespace kelvarin
