// Artifacts, work items, opening paths and the GPU reading.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/system_actions.h"
#include "backend/work_items.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using WorkItemsTest = testing::FreshDbTest;

TEST_F(WorkItemsTest, ArtifactsNewestFirstWithLimits) {
  auto& db = start();
  const int64_t conv = *create_conversation(db, "c");
  const int64_t run = *start_execution_run(db, conv, "q");
  std::vector<int64_t> ids;
  for (int i = 0; i < 30; ++i) {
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
  EXPECT_FALSE(*get_artifact(db, 1));

  // An artifact goes with its run.
  ASSERT_TRUE(exec("DELETE FROM execution_runs WHERE id = ?", {run}));
  EXPECT_TRUE(list_run_artifacts(db, run)->empty());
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

  ASSERT_TRUE(update_work_item_status(db, ids[0], "in_progress"));
  items = list_work_items(db, conv, 20);
  EXPECT_EQ(items->front().id, ids[0]);
  EXPECT_EQ(items->front().status, "in_progress");

  ASSERT_TRUE(update_work_item_runtime(db, ids[0], "done", "{\"latest_run_id\":\"5\"}"));
  EXPECT_EQ(list_work_items(db, conv, 1)->front().metadata_json, "{\"latest_run_id\":\"5\"}");
  ASSERT_TRUE(update_work_item_runtime(db, ids[0], "blocked", std::nullopt));
  EXPECT_FALSE(list_work_items(db, conv, 1)->front().metadata_json);
  EXPECT_EQ(list_work_items(db, conv, -1)->size(), 1u);
  EXPECT_TRUE(update_work_item_status(db, 999, "done"));
}

class OpenPathTest : public testing::FreshDbTest {
 protected:
  void SetUp() override {
    FreshDbTest::SetUp();
    // A stub opener that records its argument count and arguments, one per line.
    opener_ = fs::absolute("opener.sh");
    std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << fs::absolute("opened.txt").string()
                           << "\"\n[ -e \"$1\" ]\n";
    fs::permissions(opener_, fs::perms::owner_all);
    setenv("KELVARIN_OPENER", opener_.c_str(), 1);
  }
  std::string opened() {
    std::ifstream in("opened.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path opener_;
};

TEST_F(OpenPathTest, OpensExistingPathsAsOneArgument) {
  auto& db = start();
  const std::string odd = "it's \"odd\"; touch pwned $(id)\nx.txt";
  std::ofstream(odd) << "x";
  ASSERT_TRUE(open_path(db, "  " + fs::absolute(odd).string() + "  "));
  EXPECT_EQ(opened(), "1\n" + fs::absolute(odd).string() + "\n");
  EXPECT_FALSE(fs::exists("pwned"));

  // A relative name that looks like an option reaches the opener as an absolute path.
  std::ofstream("-v") << "x";
  ASSERT_TRUE(open_path(db, "-v"));
  EXPECT_EQ(opened(), "1\n" + fs::absolute("-v").string() + "\n");
}

TEST_F(OpenPathTest, LeavesTheOpenedApplicationRunning) {
  auto& db = start();
  // An opener whose application outlives it and keeps the inherited streams.
  const std::string pid_file = fs::absolute("app.pid").string();
  std::ofstream(opener_) << "#!/bin/sh\nsleep 30 &\necho $! > \"" << pid_file << "\"\n";
  std::ofstream("doc.txt") << "x";
  ASSERT_TRUE(open_path(db, "doc.txt"));
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0);  // not killed, and not waited for
  ::kill(pid, SIGKILL);
}

TEST_F(OpenPathTest, Failures) {
  auto& db = start();
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "Path is empty"},
      {" \t\n", "Path is empty"},
      {" /no/such/file.txt ", "Failed to open path: /no/such/file.txt"},
  };
  for (const auto& c : cases) {
    auto r = open_path(db, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  EXPECT_FALSE(fs::exists("opened.txt"));  // no process was started

  // An opener that cannot be started fails with the system's message.
  std::ofstream("doc.txt") << "x";
  setenv("KELVARIN_OPENER", "/no/such/opener", 1);
  auto missing = open_path(db, "doc.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");
  setenv("KELVARIN_OPENER", opener_.c_str(), 1);

  // The opener's non-zero exit is a failure.
  std::ofstream(opener_) << "#!/bin/sh\nexit 4\n";
  auto r = open_path(db, "doc.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Failed to open path: doc.txt");
}

class GpuTest : public testing::FreshDbTest {
 protected:
  // Puts a stub nvidia-smi that prints `output` and exits with `status` first on PATH.
  void stub(const std::string& output, int status) {
    fs::create_directories("bin");
    std::ofstream("bin/nvidia-smi") << "#!/bin/sh\nprintf '" << output << "'\nexit " << status << "\n";
    fs::permissions("bin/nvidia-smi", fs::perms::owner_all);
    setenv("PATH", (fs::absolute("bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
};

TEST_F(GpuTest, ReadsOneNumberElseSystemLoad) {
  struct Case {
    std::string output;
    int status;
    std::string label;
    uint32_t load;
  };
  const std::vector<Case> cases = {
      {"37\\n", 0, "GPU Load", 37},       {" +5 \\n", 0, "GPU Load", 5},
      {"37\\n12\\n", 0, "System Load", 0}, {"37\\n", 1, "System Load", 0},
      {"", 0, "System Load", 0},          {"4294967296", 0, "System Load", 0},
      {"N/A", 0, "System Load", 0},       {"4294967295", 0, "GPU Load", 4294967295u},
  };
  for (const auto& c : cases) {
    stub(c.output, c.status);
    const auto r = get_gpu_utilization();
    EXPECT_EQ(r.label, c.label) << c.output;
    EXPECT_EQ(r.load, c.load) << c.output;
  }
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(get_gpu_utilization().label, "System Load");
}

}  // namespace
}  // namespace kelvarin
