// Workflow records: listing order, step numbering kept dense, runs and step results, cascades.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "backend/workflow_runs.h"
#include "backend/workflows.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

using WorkflowsTest = testing::FreshDbTest;

// Gives the steps as pairs of number and name in exactly the order the listing returns them.
// Nothing is sorted here, so one comparison checks both the numbering and the listing order.
std::vector<std::pair<int64_t, std::string>> orders(DbHandle& db, int64_t workflow_id) {
  std::vector<std::pair<int64_t, std::string>> out;
  auto steps = list_workflow_steps(db, workflow_id);
  EXPECT_TRUE(steps) << steps.error().to_string();
  for (const auto& s : *steps) out.emplace_back(s.step_order, s.name);
  return out;
}

// Covers the defaults of a new workflow and the listing order, which follows the latest update.
TEST_F(WorkflowsTest, NewWorkflowIsListedFirstAsManualDraft) {
  auto& db = start();
  auto older = create_workflow(db, "Older", "d", std::nullopt);
  auto id = create_workflow(db, "New Workflow", "New workflow", std::nullopt);
  ASSERT_TRUE(older && id);
  // With equal times the tie-break decides, and it must put the workflow created later first.
  ASSERT_TRUE(exec("UPDATE workflows SET created_at = '2026-03-14 13:11:34', updated_at = '2026-03-14 13:11:34'"));
  auto list = list_workflows(db);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->front().id, *id);
  EXPECT_EQ(list->front().trigger_type, "manual");
  EXPECT_EQ(list->front().status, "draft");
  EXPECT_EQ(list->front().description, "New workflow");
  EXPECT_FALSE(list->front().trigger_config);

  // Saving the older one moves it to the top.
  ASSERT_TRUE(update_workflow(db, *older, "Renamed", std::nullopt, "schedule", "{\"every\":1}", "active"));
  list = list_workflows(db);
  EXPECT_EQ(list->front().id, *older);
  EXPECT_EQ(list->front().name, "Renamed");
  // The update replaces every field it is given, so passing no description clears the old "d".
  EXPECT_FALSE(list->front().description);
  EXPECT_EQ(list->front().trigger_config, "{\"every\":1}");
  EXPECT_EQ(list->front().status, "active");
}

// Deleting a step closes the gap in the numbers but leaves names alone, so "Step 3" ends up as
// number 2.
TEST_F(WorkflowsTest, StepsAreNumberedDenselyAndRenumberedOnDelete) {
  auto& db = start();
  const int64_t wf = *create_workflow(db, "w", "d", std::nullopt);
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(*add_workflow_step(db, wf));
  using V = std::vector<std::pair<int64_t, std::string>>;
  EXPECT_EQ(orders(db, wf), (V{{1, "Step 1"}, {2, "Step 2"}, {3, "Step 3"}}));
  auto steps = list_workflow_steps(db, wf);
  EXPECT_EQ(steps->front().prompt, "Describe the action this workflow step should perform.");
  EXPECT_TRUE(steps->front().enabled);

  // The old time serves as a marker: a row that still has it after the delete was not rewritten.
  // Step 1 must lose it too, although its number stays 1.
  ASSERT_TRUE(exec("UPDATE workflow_steps SET updated_at = '2000-01-01 00:00:00'"));
  ASSERT_TRUE(delete_workflow_step(db, ids[1]));
  EXPECT_EQ(orders(db, wf), (V{{1, "Step 1"}, {2, "Step 3"}}));
  // Every remaining step was rewritten.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM workflow_steps WHERE updated_at = '2000-01-01 00:00:00'"), "0");

  // Gaps do not matter for the next number: after 1, 2 and 5 comes 6.
  ASSERT_TRUE(exec("UPDATE workflow_steps SET step_order = 5 WHERE id = ?", {ids[2]}));
  // The remaining steps now hold 1 and 5. The next number is the highest plus one, which gives 6;
  // counting the rows would give 3.
  const int64_t sixth = *add_workflow_step(db, wf);
  EXPECT_EQ(scalar("SELECT step_order FROM workflow_steps WHERE id = ?", {sixth}), "6");
}

// Numbers need not be unique. After the update a and c both have 1 and b has 2, so the list reads
// a, c, b. Deleting a renumbers in that listed order, making c 1 and b 2.
TEST_F(WorkflowsTest, EqualNumbersListOlderFirstAndDeleteRenumbersAll) {
  auto& db = start();
  const int64_t wf = *create_workflow(db, "w", "d", std::nullopt);
  const int64_t a = *add_workflow_step(db, wf);
  const int64_t b = *add_workflow_step(db, wf);
  const int64_t c = *add_workflow_step(db, wf);
  // With equal creation times, the order of a and c cannot be settled by the clock.
  ASSERT_TRUE(exec("UPDATE workflow_steps SET created_at = '2026-03-14 13:11:34'"));
  ASSERT_TRUE(update_workflow_step(db, c, wf, 1, "Third", "p", false));
  auto steps = list_workflow_steps(db, wf);
  ASSERT_EQ(steps->size(), 3u);
  EXPECT_EQ((*steps)[0].id, a);
  EXPECT_EQ((*steps)[1].id, c);
  EXPECT_FALSE((*steps)[1].enabled);
  EXPECT_EQ((*steps)[1].name, "Third");
  ASSERT_TRUE(delete_workflow_step(db, a));
  steps = list_workflow_steps(db, wf);
  EXPECT_EQ((*steps)[0].id, c);
  EXPECT_EQ((*steps)[0].step_order, 1);
  EXPECT_EQ((*steps)[1].id, b);
  EXPECT_EQ((*steps)[1].step_order, 2);
}

// The workflow list is ordered by update time, so its front entry shows whether a change to a step
// also moved its workflow.
TEST_F(WorkflowsTest, StepChangesTouchTheWorkflow) {
  auto& db = start();
  const int64_t first = *create_workflow(db, "first", "d", std::nullopt);
  const int64_t second = *create_workflow(db, "second", "d", std::nullopt);
  ASSERT_TRUE(exec("UPDATE workflows SET updated_at = '2000-01-01 00:00:00'"));
  // The second workflow starts a day ahead, so the first one can lead the list only if adding the
  // step gave it a new time.
  ASSERT_TRUE(exec("UPDATE workflows SET updated_at = '2000-01-02 00:00:00' WHERE id = ?", {second}));
  const int64_t step = *add_workflow_step(db, first);
  EXPECT_EQ(list_workflows(db)->front().id, first);
  // Moves the first workflow behind again; otherwise the add above would hide an update that
  // touches nothing.
  ASSERT_TRUE(exec("UPDATE workflows SET updated_at = '2000-01-01 00:00:00' WHERE id = ?", {first}));
  ASSERT_TRUE(update_workflow_step(db, step, first, 1, "n", "p", true));
  EXPECT_EQ(list_workflows(db)->front().id, first);
  // A missing step, or one of another workflow, is not found and touches nothing.
  ASSERT_TRUE(exec("UPDATE workflows SET updated_at = '2000-01-01 00:00:00'"));
  // The first id exists nowhere, while the second is a real step of the first workflow. Both must
  // give the same error, which names the workflow that was asked for.
  for (const int64_t id : {int64_t{424242}, step}) {
    auto missing = update_workflow_step(db, id, second, 1, "n", "p", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
    EXPECT_EQ(missing.error().to_string(), "workflow " + std::to_string(second) + " has no step " + std::to_string(id));
  }
  // Counts over both workflows, so neither the one named in the call nor the step's real owner may
  // have changed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM workflows WHERE updated_at != '2000-01-01 00:00:00'"), "0");
}

// Four threads add five steps each. Finding the highest number and inserting the next must happen
// as one unit, or two threads could read the same highest number and both use it.
TEST_F(WorkflowsTest, ConcurrentAddsTakeDistinctNumbers) {
  auto& db = start();
  const int64_t wf = *create_workflow(db, "w", "d", std::nullopt);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(add_workflow_step(db, wf));
    });
  // The threads use local variables by reference, so they must be done before the results are read
  // and before the function returns.
  for (auto& t : threads) t.join();
  std::set<int64_t> numbers;
  for (const auto& [order, name] : orders(db, wf)) numbers.insert(order);
  // The set drops duplicates. Twenty different numbers with 20 as the highest, counted from 1,
  // leave no room for a gap.
  EXPECT_EQ(numbers.size(), 20u);
  EXPECT_EQ(*numbers.rbegin(), 20);
}

TEST_F(WorkflowsTest, StepErrors) {
  auto& db = start();
  auto missing = delete_workflow_step(db, 777);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().to_string(), "workflow step 777 does not exist");
  // The missing workflow is reported as not found, and the count below shows that no step row was
  // left behind.
  auto orphan = add_workflow_step(db, 888);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(orphan.error().to_string(), "workflow 888 does not exist");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM workflow_steps"), "0");
}

// Run rows are inserted directly so that their ids and times are known. Both runs share one time,
// so run 2 must come first by its higher id.
TEST_F(WorkflowsTest, RunsStepRunsFailureAndCascade) {
  auto& db = start();
  const int64_t wf = *create_workflow(db, "w", "d", std::nullopt);
  const int64_t step1 = *add_workflow_step(db, wf);
  const int64_t step2 = *add_workflow_step(db, wf);
  ASSERT_TRUE(
      exec("INSERT INTO workflow_runs (id, workflow_id, created_at) VALUES (1, ?, '2026-03-14 13:11:34'), "
           "(2, ?, '2026-03-14 13:11:34')",
           {wf, wf}));
  // Step 2's row goes in first, so a listing in order of insertion would start with "b" instead of
  // "a".
  ASSERT_TRUE(
      exec("INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status, output) "
           "VALUES (11, 2, ?, 2, 'completed', 'b'), (10, 2, ?, 1, 'completed', 'a')",
           {step2, step1}));
  auto runs = list_workflow_runs(db, wf, 10);
  ASSERT_TRUE(runs) << runs.error().to_string();
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ(runs->front().id, 2);
  // The INSERT gave no status, so this value is the column's default.
  EXPECT_EQ(runs->front().status, "running");
  // A long history is read a page at a time: the newest runs only.
  auto newest = list_workflow_runs(db, wf, 1);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ(newest->front().id, 2);
  auto step_runs = list_workflow_step_runs(db, 2);
  ASSERT_TRUE(step_runs);
  ASSERT_EQ(step_runs->size(), 2u);
  EXPECT_EQ((*step_runs)[0].output, "a");
  EXPECT_FALSE((*step_runs)[0].execution_run_id);

  // Run 1 is the older one, hence the checks on the last entry. Failing a run sets its finish time
  // as well.
  ASSERT_TRUE(fail_workflow_run(db, 1, "Step 2 failed"));
  runs = list_workflow_runs(db, wf, 10);
  EXPECT_EQ(runs->back().status, "failed");
  EXPECT_EQ(runs->back().error_message, "Step 2 failed");
  EXPECT_TRUE(runs->back().finished_at);

  // Step results hang below runs and steps, so the delete has to reach rows two levels down.
  ASSERT_TRUE(delete_workflow(db, wf));
  for (const char* table : {"workflow_steps", "workflow_runs", "workflow_step_runs"})
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
}

}  // namespace
}  // namespace kelvarin
