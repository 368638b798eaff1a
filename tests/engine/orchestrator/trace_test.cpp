// The run's two trace writers and the closing of the run row: one numbering across both writers,
// a failed insert that leaves a gap (with a warning from the run's writer only), and a run without
// a row that writes and closes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/execution.h"
#include "engine/orchestrator/dispatcher/dispatch_event.h"
#include "engine/orchestrator/trace.h"
#include "engine/run_fixture.h"
#include "engine/tests_support.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;
using Strings = std::vector<std::string>;

class TraceWriters : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    conversation_ = add_conversation();
  }
  int64_t open_run() {
    auto id = start_execution_run(db(), conversation_, "q");
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
  int64_t conversation_ = 0;
};

TEST_F(TraceWriters, BothWritersShareOneNumberingAndAFailedInsertLeavesAGap) {
  const int64_t run = open_run();
  int64_t sequence = 1;
  log_run_event(run, db(), sequence, "run_started", "running", {.message = "Execution run started."});
  log_dispatch_event(true, run, db(), sequence, "supervisor_started", "running", {.domain = "web"});
  log_dispatch_event(false, run, db(), sequence, "tool_started", "running", {});  // not enabled
  EXPECT_EQ(sequence, 3);

  // An insert that the database refuses (no such run) still uses up its number.
  kelvarin::testing::LogCapture logged;
  log_run_event(run + 1, db(), sequence, "orchestration_decision", "completed", {});
  log_dispatch_event(true, run + 1, db(), sequence, "tool_blocked", "blocked", {});
  const std::string out = logged.text();
  EXPECT_EQ(sequence, 5);
  EXPECT_TRUE(text::starts_with(out, "⚠️  Failed to log execution event 'orchestration_decision': ")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "the dispatcher's writer drops its failure silently";

  log_run_event(run, db(), sequence, "run_completed", "completed",
                {.domain = "orchestrator", .model = "m", .message = "Execution run completed."});
  EXPECT_EQ(trace_summary(),
            (Strings{"1:run_started:running", "2:supervisor_started:running", "5:run_completed:completed"}));
  const auto events = trace();
  EXPECT_EQ(events[0].message, "Execution run started.");
  EXPECT_FALSE(events[0].domain);
  EXPECT_EQ(events[1].domain, "web");
  EXPECT_EQ(events[2].model, "m");
}

TEST_F(TraceWriters, RunWithoutARowWritesAndClosesNothing) {
  const int64_t run = open_run();
  int64_t sequence = 1;
  kelvarin::testing::LogCapture logged;
  log_run_event(std::nullopt, db(), sequence, "run_started", "running", {});
  EXPECT_TRUE(finish_run(std::nullopt, db(), "completed", "reply", std::nullopt));
  EXPECT_EQ(logged.text(), "");
  EXPECT_EQ(sequence, 1);
  EXPECT_EQ(count("execution_events"), 0);
  EXPECT_EQ(runs()[0].status, "running");

  EXPECT_TRUE(finish_run(run, db(), "failed", std::nullopt, "boom"));
  EXPECT_TRUE(finish_run(run + 1, db(), "completed", "x", std::nullopt));  // no such row: dropped
  const auto rows = runs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_FALSE(rows[0].final_response);
  EXPECT_EQ(rows[0].error_message, "boom");
}
