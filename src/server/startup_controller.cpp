/*
 * Runs database initialization on a worker thread and publishes the outcome under one mutex. Two
 * counters drive it: retry raises requested_, and the loop in run begins an attempt whenever
 * started_ lags behind. The worker and the callers of wait_settled wait on the same condition
 * variable, hence notify_all. Once state_ is set it stays, and retry no longer counts up.
 */
#include "server/startup_controller.h"

#include "support/log.h"

namespace kelvarin::server {

StartupController::StartupController(InitFn init) : init_(std::move(init)) {
  // With requested_ at 1 and started_ at 0, the worker finds its first attempt already due.
  worker_ = std::thread([this] { run(); });
}

StartupController::~StartupController() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

StartupSnapshot StartupController::snapshot_locked() const {
  StartupSnapshot s;
  s.running = running_ || started_ < requested_;
  s.attempt = requested_;
  s.ready = state_ != nullptr;
  s.failure = failure_;
  return s;
}

StartupSnapshot StartupController::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_locked();
}

StartupSnapshot StartupController::retry() {
  {
    std::lock_guard lock(mutex_);
    // A successful value is final for the life of the window.
    if (state_) return snapshot_locked();
    ++requested_;
  }
  changed_.notify_all();
  // The lock was released for the notify, so this snapshot may already show the new attempt
  // running or even finished.
  std::lock_guard lock(mutex_);
  return snapshot_locked();
}

std::shared_ptr<const GlobalState> StartupController::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

StartupSnapshot StartupController::wait_settled() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || (!running_ && started_ == requested_); });
  return snapshot_locked();
}

void StartupController::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || started_ < requested_; });
    if (stopping_) return;
    // Takes on all retries so far at once: if requested_ rose from 1 to 4 during attempt 1,
    // attempt 4 comes next.
    started_ = requested_;
    const uint64_t attempt = started_;
    running_ = true;
    // Unlocked, so snapshot and retry need not wait for init_.
    lock.unlock();

    log::info("🛠️  Database resource initialization started...");
    Result<DbHandle> outcome = init_();
    std::shared_ptr<const GlobalState> state;
    if (outcome) state = make_global_state(std::move(*outcome));

    lock.lock();
    running_ = false;
    if (requested_ != attempt) {
      // A newer retry arrived while this attempt ran: only the latest attempt sets the value.
      continue;
    }
    if (state) {
      log::info("✅ Database resource initialization successful!");
      state_ = std::move(state);
      failure_.reset();
    } else {
      log::error("❌ Database resource initialization failed: {}", outcome.error().message());
      failure_ = outcome.error().to_string();
    }
    changed_.notify_all();
  }
}

}  // namespace kelvarin::server
