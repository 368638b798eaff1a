#include "platform/open_path.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/process_runner.h"
#include "support/text.h"

namespace kelvarin {

extern "C" char** environ;

namespace {

constexpr std::chrono::seconds kOpenerWait{10};

// Starts the opener with all three streams on /dev/null in a process group of its own and waits
// for its exit status. An opener may stay in the foreground as long as the application it
// started (xdg-open's generic mode does); after the wait it is left running, never killed, and
// reaped in the background: the user's application must not die with it.
Result<std::optional<int>> run_opener(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::string(std::strerror(rc)));

  const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
  auto pause = std::chrono::milliseconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (done < 0 && errno != EINTR) return std::optional<int>(-1);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  std::thread([pid] {
    int status;
    ::waitpid(pid, &status, 0);
  }).detach();
  return std::optional<int>();
}

}  // namespace

Result<void> open_path(const std::string& path) {
  const std::string trimmed = text::trim(path);
  if (trimmed.empty()) return fail("Path is empty");
  std::error_code ec;
  // Only an existing entry is opened; its absolute form can never read as an option.
  const auto target = std::filesystem::absolute(trimmed, ec);
  if (ec || !std::filesystem::exists(target, ec)) return fail("Failed to open path: " + trimmed);
  const char* opener = std::getenv("KELVARIN_OPENER");
  auto status = run_opener({opener && *opener ? opener : "xdg-open", target.string()});
  if (!status) return fail(status.error());
  // Still running after the wait: it has started the application and stays with it.
  if (*status && **status != 0) return fail("Failed to open path: " + trimmed);
  return {};
}

}  // namespace kelvarin
