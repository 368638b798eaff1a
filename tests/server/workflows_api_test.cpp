// The workflow run job: the answer names the run before any step has run, cancel_job stops it
// inside the engine call, and a job cancelled before it ran still ends its run "failed".
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "backend/workflow_runs.h"
#include "backend/workflows.h"
#include "db/open_db.h"
#include "engine/workflows/workflow_runner.h"
#include "fake_model_server/fake_model_server.h"
#include "server/api_routes.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::server {
namespace {

class WorkflowsApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(model_.start());
    // Every chat request waits inside the engine until the test ends.
    model_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}});
    host_.emplace("OLLAMA_HOST", model_.url());  // read when start-up builds the model client
    startup_.emplace([] { return open_db(); });
    ASSERT_TRUE(startup_->wait_settled().ready);
  }
  void TearDown() override {
    startup_.reset();
    model_.stop();
  }

  int64_t workflow() {
    const DbHandle& db = *startup_->state()->db;
    const int64_t id = *create_workflow(db, "Nightly", "d", std::nullopt);
    const int64_t step = *add_workflow_step(db, id);
    EXPECT_TRUE(update_workflow_step(db, step, id, 1, "S1", "summarise the day", true));
    return id;
  }
  std::string run_column(const std::string& run_id, const char* column) {
    auto runs = list_workflow_runs(*startup_->state()->db, workflow_id_);
    for (const auto& r : *runs) {
      if (std::to_string(r.id) != run_id) continue;
      if (std::string(column) == "status") return r.status;
      return r.error_message.value_or("NULL");
    }
    return "<no run>";
  }
  bool saw_chat_request() {
    for (const auto& r : model_.requests())
      if (r.path == "/api/chat") return true;
    return false;
  }

  testing::TempWorkDir dir_;
  testing::FakeModelServer model_;
  testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  std::optional<testing::ScopedEnv> host_;
  std::optional<StartupController> startup_;
  int64_t workflow_id_ = 0;
};

TEST_F(WorkflowsApiTest, AnswersTheRunAtStartAndCancelStopsIt) {
  JobPool jobs(1);
  ApiContext ctx{*startup_, jobs, nullptr};
  workflow_id_ = workflow();

  auto [status, body] = dispatch_api(ctx, "run_workflow", Json{{"workflow_id", std::to_string(workflow_id_)}}.dump());
  ASSERT_EQ(status, 200) << body.dump();
  const std::string job_id = body["job_id"];
  const std::string run_id = body["run_id"];
  EXPECT_EQ(run_column(run_id, "status"), "running");
  auto job = jobs.status(job_id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->info["run_id"], run_id);

  // Wait until the step is inside the engine (its model call is held), then cancel.
  for (int i = 0; i < 1000 && !saw_chat_request(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(saw_chat_request());
  auto [cancel_status, cancel] = dispatch_api(ctx, "cancel_job", Json{{"job_id", job_id}}.dump());
  EXPECT_EQ(cancel_status, 200);
  EXPECT_EQ(cancel["cancelled"], true);
  auto done = jobs.wait(job_id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kCancelled);
  EXPECT_EQ(run_column(run_id, "status"), "failed");
  EXPECT_EQ(run_column(run_id, "error"), kWorkflowStoppedText);

  // Unknown workflow: an error, and no job.
  auto [missing_status, missing] = dispatch_api(ctx, "run_workflow", R"({"workflow_id": "4242"})");
  EXPECT_EQ(missing_status, 500);
  EXPECT_TRUE(jobs.list_active("run_workflow").empty());
}

TEST_F(WorkflowsApiTest, AJobCancelledBeforeItRanEndsItsRun) {
  JobPool jobs(1);
  ApiContext ctx{*startup_, jobs, nullptr};
  workflow_id_ = workflow();
  // The one worker is busy, so the workflow job waits in the queue.
  std::promise<void> release;
  auto busy = jobs.start("busy", [gate = release.get_future().share()](std::stop_token) -> Result<Json> {
    gate.wait();
    return Json::object();
  });
  auto [status, body] = dispatch_api(ctx, "run_workflow", Json{{"workflow_id", std::to_string(workflow_id_)}}.dump());
  ASSERT_EQ(status, 200);
  const std::string job_id = body["job_id"];
  ASSERT_TRUE(jobs.cancel(job_id));
  release.set_value();
  auto done = jobs.wait(job_id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, JobState::kCancelled);
  EXPECT_EQ(run_column(body["run_id"], "status"), "failed");
  EXPECT_EQ(run_column(body["run_id"], "error"), kWorkflowStoppedText);
  EXPECT_FALSE(saw_chat_request());
  jobs.wait(busy);
}

}  // namespace
}  // namespace kelvarin::server
