// Long flows as jobs: outcome, failure chain, cancellation through the stop token, and a stray
// exception kept inside the job.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>

#include "server/job_pool.h"

namespace kelvarin::server {
namespace {

TEST(JobPool, ReportsOutcomes) {
  JobPool pool(2);
  auto ok = pool.start("echo", [](std::stop_token) -> Result<Json> { return Json{{"reply", "hi"}}; });
  auto bad = pool.start("fail", [](std::stop_token) -> Result<Json> {
    return fail(Error("connection refused").with_context("Model backend unavailable"));
  });
  auto thrown = pool.start("throw", [](std::stop_token) -> Result<Json> { throw std::runtime_error("boom"); });

  auto ok_status = pool.wait(ok);
  ASSERT_TRUE(ok_status);
  EXPECT_EQ(ok_status->state, JobState::kCompleted);
  EXPECT_EQ(to_json(*ok_status).dump(),
            R"({"id":")" + ok + R"(","kind":"echo","state":"completed","result":{"reply":"hi"},"error":null})");

  auto bad_status = pool.wait(bad);
  EXPECT_EQ(bad_status->state, JobState::kFailed);
  EXPECT_EQ(bad_status->error, "Model backend unavailable: connection refused");

  auto thrown_status = pool.wait(thrown);
  EXPECT_EQ(thrown_status->state, JobState::kFailed);
  EXPECT_EQ(thrown_status->error, "internal error: boom");

  EXPECT_FALSE(pool.status("999"));
  EXPECT_FALSE(pool.status("not a number"));
}

TEST(JobPool, CancelStopsARunningJob) {
  JobPool pool(1);
  std::promise<void> started;
  auto id = pool.start("wait", [&](std::stop_token stop) -> Result<Json> {
    started.set_value();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    return fail("stopped");
  });
  started.get_future().wait();
  EXPECT_EQ(pool.status(id)->state, JobState::kRunning);
  EXPECT_TRUE(pool.cancel(id));
  EXPECT_EQ(pool.wait(id)->state, JobState::kCancelled);
  EXPECT_FALSE(pool.cancel(id)) << "a finished job cannot be cancelled";
}

TEST(JobPool, DestructorStopsRunningJobs) {
  std::promise<void> started;
  {
    JobPool pool(1);
    pool.start("wait", [&](std::stop_token stop) -> Result<Json> {
      started.set_value();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      return Json();
    });
    started.get_future().wait();
  }  // must not hang
  SUCCEED();
}

}  // namespace
}  // namespace kelvarin::server

namespace kelvarin::server {
namespace {

// A page that polls a job of an earlier launch must not find another job under its id.
TEST(JobPool, IdsDifferAcrossLaunches) {
  std::set<std::string> ids;
  for (int launch = 0; launch < 3; ++launch) {
    JobPool pool(1);
    for (int i = 0; i < 3; ++i) {
      std::string id = pool.start("echo", [](std::stop_token) -> Result<Json> { return Json(); });
      EXPECT_TRUE(ids.insert(id).second) << id;
      pool.wait(id);
    }
  }
}

}  // namespace
}  // namespace kelvarin::server
