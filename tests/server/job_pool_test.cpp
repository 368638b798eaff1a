// Long flows as jobs: outcome, failure chain, cancellation through the stop token, a stray
// exception kept inside the job, and a running job found again by kind and key with its phase.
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
  EXPECT_EQ(
      to_json(*ok_status).dump(),
      R"({"id":")" + ok +
          R"(","kind":"echo","key":"","state":"completed","phase":"","info":{},"result":{"reply":"hi"},"error":null})");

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

// Stopping the jobs of one record returns once none of them runs: a running one has ended, a
// queued one will never start (waiting for it would wait for every job ahead of it); the jobs of
// other records go on.
TEST(JobPool, StopJobsOfARecordEndsTheRunningAndDropsTheQueued) {
  JobPool pool(1);
  std::promise<void> started;
  auto until_stopped = [](std::stop_token stop) -> Result<Json> {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    return fail("stopped");
  };
  const std::string running = pool.start(JobSpec{"run", "record:1"}, [&](JobControl& job) -> Result<Json> {
    started.set_value();
    return until_stopped(job.stop);
  });
  started.get_future().wait();
  const std::string queued = pool.start(JobSpec{"run", "record:1"}, [](JobControl&) -> Result<Json> {
    ADD_FAILURE() << "a stopped queued job must not start";
    return Json::object();
  });
  const std::string other = pool.start(JobSpec{"run", "record:2"}, [](JobControl&) -> Result<Json> { return Json{}; });

  pool.stop_jobs("run", "record:1");
  EXPECT_EQ(pool.status(running)->state, JobState::kCancelled);
  EXPECT_EQ(pool.wait(queued)->state, JobState::kCancelled);
  EXPECT_EQ(pool.wait(other)->state, JobState::kCompleted);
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

// A page that reloads finds its running job by kind and key, with the phase the job set and the
// info it started with or added; finished jobs leave the list.
TEST(JobPool, RunningJobsAreFoundByKindAndKey) {
  JobPool pool(3);
  std::promise<void> phase_set;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto chat =
      pool.start(JobSpec{"send_message", "conversation:7", Json::object()}, [&](JobControl& job) -> Result<Json> {
        job.set_phase("thinking");
        job.set_info(Json{{"run_id", "42"}});
        phase_set.set_value();
        released.wait();
        return Json{{"reply", "done"}};
      });
  auto workflow =
      pool.start(JobSpec{"run_workflow", "workflow:9", Json{{"run_id", "77"}}}, [&](JobControl&) -> Result<Json> {
        released.wait();
        return Json();
      });
  phase_set.get_future().wait();

  struct Case {
    std::string kind, key;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"", "", {chat, workflow}},
      {"send_message", "", {chat}},
      {"send_message", "conversation:7", {chat}},
      {"send_message", "conversation:8", {}},
      {"", "workflow:9", {workflow}},
      {"run_work_item", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const JobStatus& s : pool.list_active(c.kind, c.key)) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids) << c.kind << " " << c.key;
  }
  const JobStatus running = *pool.status(chat);
  EXPECT_EQ(running.state, JobState::kRunning);
  EXPECT_EQ(running.phase, "thinking");
  EXPECT_EQ(running.info.dump(), R"({"run_id":"42"})");
  EXPECT_EQ(pool.status(workflow)->info.dump(), R"({"run_id":"77"})");

  release.set_value();
  EXPECT_EQ(pool.wait(chat)->state, JobState::kCompleted);
  EXPECT_EQ(pool.wait(workflow)->state, JobState::kCompleted);
  EXPECT_TRUE(pool.list_active().empty());
  EXPECT_EQ(pool.status(chat)->phase, "thinking") << "the last phase stays readable";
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
