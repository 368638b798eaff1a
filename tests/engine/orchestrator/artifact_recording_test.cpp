// Recording a step's artifacts: one row per distinct non-blank entry, typed and labelled, the
// trace event with the count, rows without a run id, and a row that cannot be stored.
#include <gtest/gtest.h>

#include <fstream>

#include "backend/execution.h"
#include "db/sqlite.h"
#include "engine/orchestrator/artifact_recording.h"
#include "engine/run_fixture.h"
#include "engine/tests_support.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
using namespace kelvarin::testing;

// Feeds lists of artifact entries to record_step_artifacts and reads back what reached the
// database. Each test first adds a conversation, and a run where the trace matters, because the
// rows refer to them. The function returns the number of rows stored and advances the caller's
// sequence when it writes its event, so the tests check the return value, the sequence and the
// rows together.
class ArtifactRecording : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine();
    clear_catalogue();
  }
  int64_t count_rows(const std::string& sql) {
    // Stays -1 when the query fails, so a failure cannot pass for a count of 0.
    int64_t n = -1;
    (void)db().pool->with([&](db::Connection& c) {
      return c.query(sql, {}, [&](const db::Row& r) {
        n = r.i64(0);
        return false;
      });
    });
    return n;
  }
};

TEST_F(ArtifactRecording, DistinctEntriesBecomeRowsAndOneEvent) {
  const int64_t conv = add_conversation();
  const int64_t run = *start_execution_run(db(), conv, "q");
  const std::string shot = (dir_ / "Desktop_1.png").string();
  // The file must exist for its path to be stored as a file.
  std::ofstream(shot) << "x";
  SupervisorResult r;
  // Five entries make three rows: the blank one is dropped, and the path with a trailing space is
  // the same as the path once trimmed.
  r.artifacts = {"  ", shot, shot + " ", "42", "A plain sentence without a dot"};
  int64_t sequence = 5;
  // Longer than a label may be: the expected labels below hold the first 72 of these 80
  // characters.
  const std::string step(80, 'x');
  EXPECT_EQ(record_step_artifacts(db(), sequence, r, ArtifactStep{conv, run, "desktop", step, "STEP TEXT"}), 3);
  // Three rows share one event, so the sequence moves by one, from 5 to 6.
  EXPECT_EQ(sequence, 6);
  const auto events = trace();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "artifacts_recorded");
  EXPECT_EQ(events[0].message, "Recorded 3 artifacts for this step.");
  EXPECT_EQ(events[0].details, R"({"count":3,"artifacts":[{"kind":"image","label":"Desktop Screenshot","value":")" +
                                   shot + R"("},{"kind":"record","label":")" + std::string(72, 'x') +
                                   R"(","value":"42"},{"kind":"note","label":")" + std::string(72, 'x') +
                                   R"(","value":"A plain sentence without a dot"}]})");
  // The image row keeps the step's text as content and its path in file_path, whereas the record
  // row below keeps its own value, 42, as content.
  EXPECT_EQ(
      count_rows(
          "SELECT COUNT(*) FROM artifacts WHERE kind = 'image' AND content = 'STEP TEXT' AND file_path IS NOT NULL"),
      1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM artifacts WHERE kind = 'record' AND content = '42' AND file_path IS NULL"),
            1);
}

TEST_F(ArtifactRecording, RunWithoutIdStoresRowsButWritesNoEvent) {
  const int64_t conv = add_conversation();
  SupervisorResult r;
  r.artifacts = {"https://example.org/a"};
  int64_t sequence = 1;
  EXPECT_EQ(record_step_artifacts(db(), sequence, r, ArtifactStep{conv, std::nullopt, "web", "s", "t"}), 1);
  // No event was written, so no sequence number is used up.
  EXPECT_EQ(sequence, 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM artifacts WHERE execution_run_id IS NULL AND label = 'Linked Artifact'"),
            1);
}

TEST_F(ArtifactRecording, RowThatCannotBeStoredIsReportedAndLeftOut) {
  const int64_t conv = add_conversation();
  const int64_t run = *start_execution_run(db(), conv, "q");
  SupervisorResult r;
  r.artifacts = {"note one"};
  int64_t sequence = 1;
  // Has to exist before the call, or the log line would be missed.
  kelvarin::testing::LogCapture logged;
  // a conversation that does not exist breaks the row's foreign key
  EXPECT_EQ(record_step_artifacts(db(), sequence, r, ArtifactStep{conv + 1000, run, "web", "s", "t"}), 0);
  const std::string out = logged.text();
  EXPECT_TRUE(text::starts_with(out, "Failed to persist artifact 'note one': ")) << out;
  // With no row stored there is no event either, and the sequence stays at 1.
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(sequence, 1);
}

// A path from a reply is recorded as a file only when "Open" could open it.
TEST_F(ArtifactRecording, PathsThatAreNoOpenableFileKeepNoFile) {
  const int64_t conv = add_conversation();
  const std::string program = (dir_ / "run.png").string();
  // An executable shell script under an image's name; the second entry names a file that does not
  // exist. Both still get their rows, without a file_path.
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  SupervisorResult r;
  r.artifacts = {program, (dir_ / "missing.pdf").string()};
  int64_t sequence = 1;
  EXPECT_EQ(record_step_artifacts(db(), sequence, r, ArtifactStep{conv, std::nullopt, "desktop", "s", "t"}), 2);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM artifacts WHERE file_path IS NOT NULL"), 0);
}
