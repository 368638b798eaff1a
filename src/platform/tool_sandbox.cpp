#include "platform/tool_sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/sandbox_trial.h"

namespace kelvarin {

std::vector<std::string> sealed_command(const Seal& seal, const std::vector<std::string>& command) {
  std::vector<std::string> argv = {seal.bwrap,
                                   "--ro-bind",
                                   "/",
                                   "/",
                                   "--dev",
                                   "/dev",
                                   "--proc",
                                   "/proc",
                                   "--unshare-pid",
                                   "--unshare-ipc",
                                   "--unshare-uts",
                                   "--unshare-cgroup-try",
                                   "--die-with-parent",
                                   "--new-session"};
  std::vector<std::string> hidden;
  for (const std::string& folder : seal.hidden)
    if (!folder.empty() && folder != "/") hidden.push_back(folder);
  for (const std::string& folder : hidden) argv.insert(argv.end(), {"--tmpfs", folder});
  // After the hiding, so that the run's folder shows through an empty parent; the empty folders
  // are then made read-only, which leaves the run's own folder the one place it can write.
  argv.insert(argv.end(), {"--bind", seal.writable, seal.writable});
  for (const std::string& folder : hidden) argv.insert(argv.end(), {"--remount-ro", folder});
  // bwrap sets PWD after its own options; the run's environment stays the one it was given.
  argv.insert(argv.end(), {"--chdir", seal.writable, "--", "env", "-u", "PWD"});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

std::optional<std::string> seal_unavailable(const std::optional<std::string>& bwrap,
                                            std::chrono::milliseconds timeout) {
  if (!bwrap) return "bubblewrap (bwrap) is not installed";
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>> tried;
  std::lock_guard lock(mutex);
  if (auto it = tried.find(*bwrap); it != tried.end()) return it->second;

  std::optional<std::string> why;
  std::error_code ignored;
  std::string folder = (std::filesystem::temp_directory_path() / "kelvarin-seal-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    why = "no folder for the sealing trial";
  } else {
    // The same sealing as a run: a hidden folder with the writable one shown through it.
    const std::string run = folder + "/run";
    std::filesystem::create_directory(run, ignored);
    why = bwrap_trial_refusal(sealed_command({*bwrap, run, {folder}}, {"true"}), timeout);
    std::filesystem::remove_all(folder, ignored);
  }
  tried.emplace(*bwrap, why);
  return why;
}

}  // namespace kelvarin
