#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "support/text.h"

extern char** environ;

namespace kelvarin {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<std::string> build_env(const std::vector<std::pair<std::string, std::string>>& extra, bool inherit) {
  std::vector<std::string> out;
  for (char** e = inherit ? environ : nullptr; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : extra) {
      if (entry.size() > k.size() && entry.substr(0, k.size()) == k && entry[k.size()] == '=') replaced = true;
    }
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// Ends the group: TERM, a short grace, then KILL.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 20; ++i) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);  // stragglers of the group
      // Put the status back for the caller's waitpid: we already reaped, so report via errno path.
      errno = ECHILD;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(-pid, SIGKILL);
}

// The process groups of the children being waited for, so that none outlives the program.
std::mutex running_mutex;
std::set<pid_t> running_groups;

}  // namespace

void end_running_children() {
  std::lock_guard lock(running_mutex);
  for (pid_t group : running_groups) ::kill(-group, SIGKILL);
}

std::optional<std::string> find_executable(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    return is_executable_file(p) ? std::optional<std::string>(p) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  for (const auto& dir : text::split(path ? path : "/usr/local/bin:/usr/bin:/bin", ":")) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + std::string(name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<ProcessResult> run_process(const ProcessOptions& opt) {
  if (opt.argv.empty()) return fail("no program given");
  auto program = find_executable(opt.argv[0]);
  if (!program) return fail(fmt::format("program not found: {}", opt.argv[0]));

  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);
  Fd in_r, in_w;
  if (opt.stdin_data) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    in_r = Fd(in_pipe[0]);
    in_w = Fd(in_pipe[1]);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (opt.stdin_data) {
    posix_spawn_file_actions_adddup2(&fa, in_r.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (opt.detach) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);
  }
  if (opt.cwd) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= opt.detach && opt.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const auto& a : opt.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env_strings = build_env(opt.env, opt.inherit_env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(fmt::format("failed to start {}: {}", opt.argv[0], std::strerror(rc)));

  ProcessResult result;
  result.pid = pid;
  out_w.reset();
  err_w.reset();
  in_r.reset();
  if (opt.detach) {
    const auto deadline = std::chrono::steady_clock::now() + opt.detach_wait;
    std::chrono::milliseconds pause(1);
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return result;
      }
      if (done < 0 && errno != EINTR) return result;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // Reap in the background so no zombie stays behind.
    std::thread([pid] {
      int status;
      ::waitpid(pid, &status, 0);
    }).detach();
    result.running = true;
    result.exit_code = 0;
    return result;
  }

  {
    std::lock_guard lock(running_mutex);
    running_groups.insert(pid);
  }
  // Feed stdin from a thread so a child that does not read cannot block us.
  std::thread feeder;
  if (opt.stdin_data) {
    feeder = std::thread([fd = std::move(in_w), data = *opt.stdin_data]() mutable {
      size_t off = 0;
      signal(SIGPIPE, SIG_IGN);
      while (off < data.size()) {
        ssize_t n = ::write(fd.fd, data.data() + off, data.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
    });
  }

  const auto start = std::chrono::steady_clock::now();
  pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  bool* clipped[2] = {&result.stdout_truncated, &result.stderr_truncated};
  int open_streams = 2;
  bool killed = false;
  char buf[65536];
  while (open_streams > 0) {
    int wait_ms = 100;
    if (opt.timeout.count() > 0) {
      auto left =
          opt.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long>(left.count(), 100));
    }
    if (opt.stop.stop_requested()) {
      result.stopped = true;
      break;
    }
    int n = ::poll(fds, 2, wait_ms);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        fds[i].fd = -1;
        --open_streams;
      } else {
        const size_t room = opt.max_output_bytes - std::min(opt.max_output_bytes, sinks[i]->size());
        const size_t take = std::min(static_cast<size_t>(got), room);
        sinks[i]->append(buf, take);
        if (take < static_cast<size_t>(got)) *clipped[i] = true;
      }
    }
  }
  int status = 0;
  pid_t waited = 0;
  if (!result.timed_out && !result.stopped) {
    // Both streams can close while the child runs on (it redirected them): the deadline and the
    // stop request still hold until it has exited.
    std::chrono::milliseconds pause(1);
    for (;;) {
      waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == pid || (waited < 0 && errno != EINTR)) break;
      if (opt.timeout.count() > 0 && std::chrono::steady_clock::now() - start >= opt.timeout) {
        result.timed_out = true;
        break;
      }
      if (opt.stop.stop_requested()) {
        result.stopped = true;
        break;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  if (result.timed_out || result.stopped) {
    kill_group(pid);
    killed = true;
  }
  if (waited != pid) waited = ::waitpid(pid, &status, 0);
  if (killed) ::kill(-pid, SIGKILL);  // children of the group that outlived the leader
  {
    std::lock_guard lock(running_mutex);
    running_groups.erase(pid);
  }
  if (feeder.joinable()) feeder.join();
  if (waited == pid) {
    if (WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.exit_code = -1;
      result.term_signal = WTERMSIG(status);
    }
  } else {
    result.exit_code = -1;
    result.term_signal = SIGTERM;
  }
  return result;
}

}  // namespace kelvarin
