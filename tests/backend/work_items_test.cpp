// Artifacts and work items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

using WorkItemsTest = testing::FreshDbTest;

// All thirty rows get one and the same created_at, so a correct order can only come from the
// tie-break, which puts the later save first. The run and limit checks rest on that order.
TEST_F(WorkItemsTest, ArtifactsNewestFirstWithLimits) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  const int64_t run = *start_execution_run(db, conv, "q");
  std::vector<int64_t> ids;
  for (int i = 0; i < 30; ++i) {
    // Odd values of i carry the run and even ones carry none. That gives 15 artifacts of the run,
    // and the last save, i = 29, is among them.
    auto id = save_artifact(db, conv, i % 2 ? std::optional<int64_t>(run) : std::nullopt, "web", "step", "note",
                            "label " + std::to_string(i), "content", std::nullopt, "text/plain", "{}");
    ASSERT_TRUE(id) << id.error().to_string();
    ids.push_back(*id);
  }
  ASSERT_TRUE(exec("UPDATE artifacts SET created_at = '2026-03-14 13:11:34'"));
  auto newest = list_artifacts(db, conv, 12);
  ASSERT_TRUE(newest) << newest.error().to_string();
  ASSERT_EQ(newest->size(), 12u);
  EXPECT_EQ(newest->front().id, ids.back());
  EXPECT_EQ(newest->front().label, "label 29");
  // A limit of 0 is raised to 1; it does not mean an empty list.
  EXPECT_EQ(list_artifacts(db, conv, 0)->size(), 1u);
  auto of_run = list_run_artifacts(db, run);
  ASSERT_EQ(of_run->size(), 15u);
  EXPECT_EQ(of_run->front().id, ids[29]);
  EXPECT_EQ(of_run->front().execution_run_id, run);

  auto one = get_artifact(db, ids[0]);
  ASSERT_TRUE(one && *one);
  EXPECT_FALSE((*one)->execution_run_id);
  EXPECT_FALSE((*one)->file_path);
  EXPECT_EQ((*one)->content_type, "text/plain");
  // The star opens the result, so the optional inside is what is tested: an id without a row is an
  // empty value, not an error.
  EXPECT_FALSE(*get_artifact(db, 1));

  // An artifact goes with its run.
  ASSERT_TRUE(exec("DELETE FROM execution_runs WHERE id = ?", {run}));
  EXPECT_TRUE(list_run_artifacts(db, run)->empty());
  // The 15 artifacts saved without a run remain, and the limit of 100 is too high to hide a wrong
  // count.
  EXPECT_EQ(list_artifacts(db, conv, 100)->size(), 15u);
}

TEST_F(WorkItemsTest, WorkItemsByLatestUpdate) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(*create_work_item(db, conv, "item " + std::to_string(i), std::nullopt, "queued", "summary", "web",
                                    "do it", "[\"1\"]", std::nullopt));
  }
  ASSERT_TRUE(exec("UPDATE work_items SET created_at = '2026-03-14 13:11:34', updated_at = '2026-03-14 13:11:34'"));
  auto items = list_work_items(db, conv, 20);
  ASSERT_TRUE(items) << items.error().to_string();
  EXPECT_EQ(items->front().id, ids[2]);
  EXPECT_EQ(items->front().source_artifact_ids_json, "[\"1\"]");
  EXPECT_FALSE(items->front().metadata_json);

  // The oldest item is chosen because the tie-break alone would list it last. Only a newer
  // updated_at can bring it to the front.
  ASSERT_TRUE(update_work_item_status(db, ids[0], "in_progress"));
  items = list_work_items(db, conv, 20);
  EXPECT_EQ(items->front().id, ids[0]);
  EXPECT_EQ(items->front().status, "in_progress");

  ASSERT_TRUE(update_work_item_runtime(db, ids[0], "done", "{\"latest_run_id\":\"5\"}"));
  EXPECT_EQ(list_work_items(db, conv, 1)->front().metadata_json, "{\"latest_run_id\":\"5\"}");
  // Passing no metadata clears the stored value; it does not mean "leave it as it is".
  ASSERT_TRUE(update_work_item_runtime(db, ids[0], "blocked", std::nullopt));
  EXPECT_FALSE(list_work_items(db, conv, 1)->front().metadata_json);
  // SQLite reads a negative LIMIT as no limit, which would return all three items, so the value
  // has to be raised to 1 first.
  EXPECT_EQ(list_work_items(db, conv, -1)->size(), 1u);
  auto missing = update_work_item_status(db, 999, "done");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().to_string(), "work item 999 does not exist");
}

}  // namespace
}  // namespace kelvarin
