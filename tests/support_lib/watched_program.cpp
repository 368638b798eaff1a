/*
 * Runs a program in a forked child and collects its two output streams through separate pipes. The
 * strings and pointer arrays for the child are built before the fork; the parent then reads both
 * pipes in one poll loop and reaps the child after it. Asking the program to stop doesn't end the
 * loop, so what it prints while shutting down is still collected.
 */
#include "support_lib/watched_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

extern char** environ;

namespace kelvarin::testing {

namespace {

// The child's environment, made before the fork: after it only async-signal-safe calls are sound.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  // The map holds one value per name, so a change replaces the inherited value instead of standing
  // beside it.
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty())
      env.erase(name);
    else
      env[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

WatchedOutput run_watched(const WatchedRun& run) {
  WatchedOutput result;
  std::vector<std::string> env = child_environment(run.env);
  std::vector<char*> envp, argv;
  // The arrays point into the strings of env and args, which must stay unchanged until execve has
  // used them.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = run.argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string cwd = run.cwd.string();

  // Close-on-exec drops the inherited pipe ends in the new program, while the dup2 copies on 1 and
  // 2 stay open. The parent must close its own write ends, or end-of-file would never come.
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  const pid_t pid = ::fork();
  // The child leads its own process group, so the time-out's kill(-pid) also reaches processes it
  // started in that group.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // The folder changes before execve, so a relative argv[0] is looked up from cwd.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + run.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A finished stream has fd -1, which poll skips.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
    // `stopped` lets SIGTERM go out only once; the time-out still holds afterwards.
    if (!result.stopped && run.stop_when && run.stop_when(result.out, result.err)) {
      ::kill(pid, SIGTERM);
      result.stopped = true;
    }
  }
  for (const auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text gives no lines.
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kelvarin::testing
