#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "support/log.h"
#include "support/module_loader.h"
#include "support/text.h"

extern char** environ;

namespace kelvarin {

namespace {

using Clock = std::chrono::steady_clock;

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
  int release() { return std::exchange(fd, -1); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return Pipe{Fd(ends[0]), Fd(ends[1])};
}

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

// ---- the reaper ----------------------------------------------------------------------------
// Every waited-for child runs under kelvarin-reaper (reaper_main.cpp), the leader of the child's
// process group. It holds the read end of a pipe whose write end only this process holds; when
// this process ends, however it ends, the pipe reads end-of-file and the reaper kills the group.

constexpr int kReaperLifeFd = 3;
constexpr int kReaperStartFd = 4;
// Sources of the reaper's descriptors lie above the numbers they are given in it, so that no
// duplication overwrites another's source.
constexpr int kAboveReaperFds = 10;

struct Reaper {
  std::string path;
  int life_fd = -1;  //!< the read end; the write end stays open, unused, until the process ends
};

int above_reaper_fds(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kAboveReaperFds);
  ::close(fd);
  return moved;
}

const std::optional<Reaper>& reaper() {
  static const std::optional<Reaper> found = []() -> std::optional<Reaper> {
    const std::string path = module_path("kelvarin-reaper");
    int ends[2];
    if (!is_executable_file(path) || ::pipe2(ends, O_CLOEXEC) != 0) {
      log::warn("⚠️  {} cannot be used: child processes will not end with the program if it is killed.", path);
      return std::nullopt;
    }
    const int life = above_reaper_fds(ends[0]);
    if (life < 0) return std::nullopt;
    return Reaper{path, life};
  }();
  return found;
}

// The descriptors the child gets as its standard streams.
struct ChildStreams {
  int in = -1;  //!< -1: /dev/null
  int out = -1, err = -1;
};

// ---- starting ------------------------------------------------------------------------------

void add_stream_actions(posix_spawn_file_actions_t& fa, const ChildStreams& streams, bool detach) {
  if (streams.in >= 0)
    posix_spawn_file_actions_adddup2(&fa, streams.in, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (detach) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&fa, streams.out, 1);
    posix_spawn_file_actions_adddup2(&fa, streams.err, 2);
  }
}

std::string start_failure(const ProcessOptions& opt, int error) {
  return fmt::format("failed to start {}: {}", opt.argv[0], std::strerror(error));
}

// The failed start the reaper reports, or nothing once the child runs (the pipe closes unwritten).
std::optional<int> reaper_start_error(Fd& report) {
  int error = 0;
  ssize_t got;
  do got = ::read(report.fd, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? std::optional<int>(error) : std::nullopt;
}

// "/proc/self/..." names this process's own files: the reaper must get what they point to.
std::string own_view_resolved(const std::string& program) {
  if (!program.starts_with("/proc/self/")) return program;
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(program, ec);
  return ec ? program : resolved.string();
}

// What posix_spawn starts: the program itself, or the reaper with the program after it.
struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::optional<Pipe> start_report;
};

// A detached program (an opener, a launched application) is meant to outlive ours: only a child
// that is waited for runs under the reaper.
Launch plan_launch(const ProcessOptions& opt, const std::string& program, posix_spawn_file_actions_t& fa) {
  Launch launch{program, opt.argv, std::nullopt};
  const auto& r = reaper();
  if (!r || opt.detach) return launch;
  auto report = make_pipe();
  if (!report) return launch;
  report->write.fd = above_reaper_fds(report->write.release());
  if (report->write.fd < 0) return launch;
  posix_spawn_file_actions_adddup2(&fa, r->life_fd, kReaperLifeFd);
  posix_spawn_file_actions_adddup2(&fa, report->write.fd, kReaperStartFd);
  launch.path = r->path;
  launch.args.insert(launch.args.begin(), {r->path, own_view_resolved(program)});
  launch.start_report = std::move(*report);
  return launch;
}

// Its own process group (or session), every signal at its default and none blocked.
void set_spawn_attributes(posix_spawnattr_t& attr, const ProcessOptions& opt) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= opt.detach && opt.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
}

// The null-terminated array exec wants, pointing into `items`.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

struct Spawned {
  pid_t pid = 0;
  std::optional<Fd> start_report;  //!< under the reaper: its report of the child's start
};

// Starts the child in a process group of its own (a session when a detached start asks for
// one); the pid is the group's leader.
Result<Spawned> spawn_child(const ProcessOptions& opt, const std::string& program, const ChildStreams& streams) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  add_stream_actions(fa, streams, opt.detach);
  if (opt.cwd) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd->c_str());
  Launch launch = plan_launch(opt, program, fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  set_spawn_attributes(attr, opt);
  auto env = build_env(opt.env, opt.inherit_env);

  Spawned spawned;
  const int rc = ::posix_spawn(&spawned.pid, launch.path.c_str(), &fa, &attr, c_strings(launch.args).data(),
                               c_strings(env).data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(start_failure(opt, rc));
  if (launch.start_report) spawned.start_report = std::move(launch.start_report->read);
  return spawned;
}

// ---- waiting -------------------------------------------------------------------------------

// The process groups of the children being waited for, so that none outlives the program.
std::mutex running_mutex;
std::set<pid_t> running_groups;

// Registered while its run is waited for.
class RunningGroup {
 public:
  explicit RunningGroup(pid_t group) : group_(group) {
    std::lock_guard lock(running_mutex);
    running_groups.insert(group_);
  }
  ~RunningGroup() {
    std::lock_guard lock(running_mutex);
    running_groups.erase(group_);
  }
  RunningGroup(const RunningGroup&) = delete;
  RunningGroup& operator=(const RunningGroup&) = delete;

 private:
  pid_t group_;
};

void record_status(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = -1;
    result.term_signal = WTERMSIG(status);
  }
}

// A detached start: the exit within `detach_wait` is reported; a program still running then is
// left to run and reaped in the background.
ProcessResult wait_detached(pid_t pid, std::chrono::milliseconds wait) {
  ProcessResult result;
  result.pid = pid;
  const auto deadline = Clock::now() + wait;
  std::chrono::milliseconds pause(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      record_status(status, result);
      return result;
    }
    if (done < 0 && errno != EINTR) return result;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  std::thread([pid] {
    int status;
    ::waitpid(pid, &status, 0);
  }).detach();
  result.running = true;
  result.exit_code = 0;
  return result;
}

// Writes the input from a thread, so that a child that does not read cannot block the run.
std::thread feed_stdin(Fd in, std::string data) {
  return std::thread([fd = std::move(in), data = std::move(data)]() mutable {
    size_t off = 0;
    signal(SIGPIPE, SIG_IGN);
    while (off < data.size()) {
      ssize_t n = ::write(fd.fd, data.data() + off, data.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  });
}

// The time-out and the stop request, checked wherever the run waits.
struct Limits {
  const ProcessOptions& opt;
  Clock::time_point start = Clock::now();

  //! Milliseconds left before the time-out (capped at `most`), or nullopt once it has passed.
  std::optional<int> left(int most) const {
    if (opt.timeout.count() <= 0) return most;
    const auto left = opt.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<long>(left.count(), most));
  }
  //! Sets timed_out or stopped when a limit ends the run.
  bool reached(ProcessResult& result) const {
    if (!left(1))
      result.timed_out = true;
    else if (opt.stop.stop_requested())
      result.stopped = true;
    return result.timed_out || result.stopped;
  }
};

// Reads both streams until they close or a limit ends the run; output beyond the cap is dropped.
void drain_streams(Fd& out, Fd& err, const Limits& limits, ProcessResult& result) {
  pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  bool* clipped[2] = {&result.stdout_truncated, &result.stderr_truncated};
  const size_t cap = limits.opt.max_output_bytes;
  int open_streams = 2;
  char buf[65536];
  while (open_streams > 0 && !limits.reached(result)) {
    if (::poll(fds, 2, limits.left(100).value_or(0)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      const size_t take = std::min(static_cast<size_t>(got), cap - std::min(cap, sinks[i]->size()));
      sinks[i]->append(buf, take);
      if (take < static_cast<size_t>(got)) *clipped[i] = true;
    }
  }
}

// Wakes when the group's leader exits: a pidfd where the kernel has them, else a short nap.
class ExitWatch {
 public:
  explicit ExitWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ExitWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  //! Returns at the exit, or after `most_ms` at the latest.
  void wait(int most_ms) const {
    if (fd_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(most_ms, 5)));
      return;
    }
    pollfd exited{fd_, POLLIN, 0};
    ::poll(&exited, 1, most_ms);
  }

 private:
  int fd_;
};

// Waits for the leader's exit. Both streams can close while the child runs on (it redirected
// them): the time-out and the stop request still hold until it has exited. True when reaped.
bool await_exit(pid_t pid, const Limits& limits, ProcessResult& result, int& status) {
  const ExitWatch exit(pid);
  while (!limits.reached(result)) {
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) return true;
    if (waited < 0 && errno != EINTR) return false;
    exit.wait(limits.left(100).value_or(0));
  }
  return false;
}

// Ends the group: TERM, a short grace for the leader, then KILL for whatever is left. True when
// the leader was reaped meanwhile, its status in `status`.
bool kill_group(pid_t pid, int& status) {
  const ExitWatch exit(pid);
  ::kill(-pid, SIGTERM);
  const auto grace_ends = Clock::now() + std::chrono::milliseconds(500);
  bool reaped = false;
  for (auto now = Clock::now(); !reaped && now < grace_ends; now = Clock::now()) {
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!reaped)
      exit.wait(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(grace_ends - now).count()) + 1);
  }
  ::kill(-pid, SIGKILL);
  return reaped;
}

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

  auto out = make_pipe();
  if (!out) return fail(out.error());
  auto err = make_pipe();
  if (!err) return fail(err.error());
  std::optional<Pipe> in;
  if (opt.stdin_data) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    in = std::move(*made);
  }

  const ChildStreams streams{in ? in->read.fd : -1, out->write.fd, err->write.fd};
  auto spawned = spawn_child(opt, *program, streams);
  if (!spawned) return fail(spawned.error());
  const pid_t pid = spawned->pid;
  out->write.reset();
  err->write.reset();
  if (in) in->read.reset();
  if (opt.detach) return wait_detached(pid, opt.detach_wait);

  const RunningGroup running(pid);
  std::thread feeder = in ? feed_stdin(std::move(in->write), *opt.stdin_data) : std::thread();
  ProcessResult result;
  result.pid = pid;
  const Limits limits{opt};
  drain_streams(out->read, err->read, limits, result);
  int status = 0;
  bool reaped = !result.timed_out && !result.stopped && await_exit(pid, limits, result, status);
  if (result.timed_out || result.stopped) reaped = kill_group(pid, status);
  if (!reaped) reaped = ::waitpid(pid, &status, 0) == pid;
  if (feeder.joinable()) feeder.join();
  // Read once the reaper has ended: waiting for it at the start would cost every run a round trip.
  if (spawned->start_report)
    if (auto error = reaper_start_error(*spawned->start_report)) return fail(start_failure(opt, *error));
  if (reaped) {
    record_status(status, result);
  } else {
    result.exit_code = -1;
    result.term_signal = SIGTERM;
  }
  return result;
}

}  // namespace kelvarin
