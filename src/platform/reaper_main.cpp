// kelvarin-reaper: runs one child for the process runner and ends the child's process group when
// the program that started it is gone, however it went (kill -9 included).
//
// usage: kelvarin-reaper PROGRAM ARGV0 [ARGUMENTS...]
//   fd 3  the read end of a pipe whose write end only the program holds: it reads end-of-file
//         once the program has ended
//   fd 4  a failed start is written here (the errno, 4 bytes); closed without a word on success
// The runner starts this program as the leader of a new process group, and the child joins that
// group. Its end is passed on: the same exit status, or death by the same signal, so that the
// runner reads the child's end as its own.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kLifeFd = 3;
constexpr int kStartFd = 4;

[[noreturn]] void end_group() {
  // The whole group, this process included: nothing the run started stays behind.
  ::kill(0, SIGKILL);
  ::_exit(128 + SIGKILL);
}

[[noreturn]] void pass_on(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  // Dying by a core-dumping signal must not write a core of this program.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || ::fcntl(kLifeFd, F_GETFD) < 0 || ::fcntl(kStartFd, F_GETFD) < 0) {
    static const char usage[] = "usage: kelvarin-reaper PROGRAM ARGV0 [ARGUMENTS...] (started by the process runner)\n";
    (void)!::write(2, usage, sizeof usage - 1);
    return 2;
  }
  ::fcntl(kLifeFd, F_SETFD, FD_CLOEXEC);
  ::fcntl(kStartFd, F_SETFD, FD_CLOEXEC);

  // A stop reaches the whole group: acting on it is the child's part; this process waits for the
  // child's end and passes it on.
  sigset_t held;
  sigemptyset(&held);
  static const int kHeld[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE};
  for (int s : kHeld) sigaddset(&held, s);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  const int child_ended = ::signalfd(-1, &child_signal, SFD_CLOEXEC);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t child = 0;
  const int started = ::posix_spawn(&child, argv[1], nullptr, &attr, argv + 2, environ);
  if (started != 0 || child_ended < 0) {
    const int error = started != 0 ? started : errno;
    (void)!::write(kStartFd, &error, sizeof error);
    ::_exit(127);
  }
  // The child's streams are its own: the runner reads end-of-file when the child's side closes.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::close(kStartFd);

  pollfd watched[2] = {{kLifeFd, POLLIN, 0}, {child_ended, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      end_group();
    }
    if (watched[0].revents != 0) end_group();
    if (watched[1].revents != 0) {
      signalfd_siginfo info;
      (void)!::read(child_ended, &info, sizeof info);
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) pass_on(status);
    }
  }
}
