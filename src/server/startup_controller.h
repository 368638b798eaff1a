#pragma once
// Database start-up of the window face, run on its own thread while the UI polls. A retry asks
// for a new attempt; an attempt is never cut off in the middle of a migration, so a retry that
// arrives while one runs lets it finish, drops its outcome and starts again: the latest retry wins.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/db_handle.h"
#include "state/global_state.h"
#include "support/error.h"

namespace kelvarin::server {

struct StartupSnapshot {
  bool running = false;                //!< an attempt is under way
  uint64_t attempt = 0;                //!< number of the latest attempt asked for (1 for the first)
  bool ready = false;                  //!< the value is a success (final)
  std::optional<std::string> failure;  //!< the value is a failure: the whole error chain
};

class StartupController {
 public:
  using InitFn = std::function<Result<DbHandle>()>;

  //! Starts the first attempt at once.
  explicit StartupController(InitFn init);
  //! Waits for a running attempt to end (a migration is never cut off).
  ~StartupController();
  StartupController(const StartupController&) = delete;
  StartupController& operator=(const StartupController&) = delete;

  StartupSnapshot snapshot() const;
  //! Asks for a new attempt unless start-up already succeeded; the previous value stays until the
  //! new attempt completes.
  StartupSnapshot retry();
  //! The shared state once start-up succeeded, else null.
  std::shared_ptr<const GlobalState> state() const;
  //! Blocks until no attempt is running or pending; for tests and the command line.
  StartupSnapshot wait_settled() const;

 private:
  void run();
  StartupSnapshot snapshot_locked() const;

  InitFn init_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint64_t requested_ = 1;  //!< attempts asked for
  uint64_t started_ = 0;    //!< attempts begun
  bool running_ = false;
  bool stopping_ = false;
  std::shared_ptr<const GlobalState> state_;
  std::optional<std::string> failure_;
  std::thread worker_;
};

}  // namespace kelvarin::server
