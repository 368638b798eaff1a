/*
 * Turns SIGINT and SIGTERM into events read by a watcher thread, so they are handled in ordinary
 * code instead of a signal handler. The first signal during a run requests a stop; a second one,
 * or one with no run underway, ends the program from the watcher.
 */
#include "shell/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/process_runner.h"
#include "support/log.h"
#include "support/quitting.h"

namespace kelvarin {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  // Blocked before the watcher starts, since new threads inherit the mask and signalfd only
  // receives signals that are not delivered otherwise.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  signal_fd_ = ::signalfd(-1, &signals_, SFD_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  const uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // Joined before the descriptors close, because the watcher still polls them.
  watcher_.join();
  ::close(signal_fd_);
  ::close(wake_fd_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::watch() {
  pollfd watched[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      on_signal(static_cast<int>(info.ssi_signo));
  }
}

namespace {

const char* signal_name(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

}  // namespace

void StopSignals::on_signal(int signal) {
  // exchange returns the earlier signal, 0 for the first, and keeps the latest for end_program.
  const bool again = received_.exchange(signal) != 0;
  if (again || !running_) {
    log::error("⛔ {}: the command line ends now.", signal_name(signal));
    end_program();
  }
  log::error("⛔ {}: stopping the run...", signal_name(signal));
  // Before the stop request: the run then reads as ended by the program, not cancelled.
  set_program_quitting(true);
  stop_.request_stop();
}

void StopSignals::end_program() const {
  end_running_children();
  const int signal = received_ != 0 ? received_.load() : SIGTERM;
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  // A raised signal would stay pending while blocked in this thread.
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace kelvarin
