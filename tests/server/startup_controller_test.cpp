// Database start-up as the window face runs it: failure keeps the chain, retry reaches ready,
// the latest retry wins, a success is final.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "server/startup_controller.h"
#include "server/server_fixture.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::server {
namespace {

// An init function the test releases one call at a time, and which fails until `healthy`.
class ScriptedInit {
 public:
  explicit ScriptedInit(std::filesystem::path file) : file_(std::move(file)) {}

  Result<DbHandle> operator()() {
    std::unique_lock lock(mutex_);
    const int call = ++calls_;
    entered_.notify_all();
    released_cv_.wait(lock, [&] { return released_ >= call; });
    if (!healthy_)
      return fail(Error("disk I/O error").with_context("failed to run migrations: " + std::to_string(call)));
    return testing::open_test_db(file_);
  }
  void wait_entered(int call) {
    std::unique_lock lock(mutex_);
    entered_.wait(lock, [&] { return calls_ >= call; });
  }
  void release(int upto, bool healthy) {
    std::lock_guard lock(mutex_);
    released_ = upto;
    healthy_ = healthy;
    released_cv_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable entered_, released_cv_;
  int calls_ = 0, released_ = 0;
  bool healthy_ = false;
};

class StartupControllerTest : public ::testing::Test {
 protected:
  testing::TempDir dir_{"kelvarin-startup"};
};

TEST_F(StartupControllerTest, FailureShowsWholeChainAndRetryReachesReady) {
  ScriptedInit init(dir_ / "k.db");
  StartupController startup([&] { return init(); });
  init.wait_entered(1);
  auto loading = startup.snapshot();
  EXPECT_TRUE(loading.running);
  EXPECT_FALSE(loading.ready);
  EXPECT_FALSE(loading.failure);
  EXPECT_EQ(startup.state(), nullptr);

  init.release(1, /*healthy=*/false);
  auto failed = startup.wait_settled();
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(*failed.failure, "failed to run migrations: 1: disk I/O error");
  EXPECT_FALSE(failed.running);

  auto retrying = startup.retry();
  EXPECT_TRUE(retrying.running);
  ASSERT_TRUE(retrying.failure) << "the previous failure stays until the new attempt ends";
  init.wait_entered(2);
  init.release(2, /*healthy=*/true);
  auto ready = startup.wait_settled();
  EXPECT_TRUE(ready.ready);
  EXPECT_FALSE(ready.failure);
  ASSERT_NE(startup.state(), nullptr);
  // Both handles share one pool and one id generator.
  auto state = startup.state();
  EXPECT_EQ(state->db->pool, state->engine->db.pool);
  EXPECT_NE(next_id(*state->db), next_id(state->engine->db));

  // A success is final: a later retry starts nothing.
  auto after = startup.retry();
  EXPECT_TRUE(after.ready);
  EXPECT_FALSE(after.running);
  EXPECT_EQ(init.calls(), 2);
}

TEST_F(StartupControllerTest, LatestRetryWinsWithoutCuttingAnAttemptOff) {
  ScriptedInit init(dir_ / "k.db");
  StartupController startup([&] { return init(); });
  init.release(1, false);
  startup.wait_settled();

  startup.retry();
  init.wait_entered(2);
  // Two more retries while attempt 2 runs: attempt 2 finishes, its outcome is dropped, and one
  // attempt (not two) runs for the latest request.
  startup.retry();
  auto pending = startup.retry();
  EXPECT_EQ(pending.attempt, 4u);
  init.release(2, /*healthy=*/true);
  init.wait_entered(3);
  EXPECT_FALSE(startup.snapshot().ready) << "the superseded attempt's success must not set the value";
  init.release(3, /*healthy=*/false);
  auto settled = startup.wait_settled();
  ASSERT_TRUE(settled.failure);
  EXPECT_EQ(*settled.failure, "failed to run migrations: 3: disk I/O error");
  EXPECT_EQ(init.calls(), 3);
}

}  // namespace
}  // namespace kelvarin::server
