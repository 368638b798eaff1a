// "Open" on an artifact opens the file its row names, and only one that runs nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/artifacts.h"
#include "backend/conversations.h"
#include "engine/run_fixture.h"
#include "engine/system/artifact_file.h"

using namespace kelvarin;
using namespace kelvarin::testing;

namespace {

namespace fs = std::filesystem;

// Each test stores an artifact row with a chosen path, calls open_artifact_file on its id and
// looks at the error or at what the opener received. The opener is a shell script named through an
// environment variable; it writes its first argument to opened.txt. That file therefore tells
// whether the opener ran and with which path. The scripts and sample files are created by relative
// name, while the rows and the variable hold absolute paths.
class ArtifactFile : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A stub opener that records the path it was given.
    std::ofstream("opener.sh") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << fs::absolute("opened.txt").string() << "\"\n";
    // The script is started as a program, so it needs the execute permission that a newly written
    // file lacks.
    fs::permissions("opener.sh", fs::perms::owner_all);
    opener_.set(fs::absolute("opener.sh").string());
    conversation_ = *create_conversation(db(), "c");
  }
  // Adds a row in which only the path varies. Passing nullopt gives an artifact without a file,
  // which is not the same input as a blank path.
  int64_t artifact_with(const std::optional<std::string>& file_path) {
    return *save_artifact(db(), conversation_, std::nullopt, std::nullopt, std::nullopt, "file", "File", std::nullopt,
                          file_path, std::nullopt, std::nullopt);
  }
  // Gives an empty string when opened.txt does not exist, since nothing can be read from the
  // unopened stream.
  std::string opened() {
    std::ifstream in("opened.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ScopedEnv opener_{"KELVARIN_OPENER"};
  int64_t conversation_ = 0;
};

TEST_F(ArtifactFile, OpensTheStoredFile) {
  std::ofstream("report.txt") << "x";
  // The recorded path is read as soon as the call returns, so the opener must have finished by
  // then.
  ASSERT_TRUE(open_artifact_file(db(), artifact_with(fs::absolute("report.txt").string())));
  EXPECT_EQ(opened(), fs::absolute("report.txt").string());
}

TEST_F(ArtifactFile, RefusalsOpenNothing) {
  std::ofstream("run.sh") << "#!/bin/sh\n";
  // The execute permission is what sets this file up as a program for the refusal case.
  fs::permissions("run.sh", fs::perms::owner_all);
  fs::create_directory("folder");
  std::ofstream("plain.txt") << "x";
  // Opening a FIFO for reading normally blocks until a writer appears, and this one has none, so a
  // plain open by the code under test could hang here.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  struct Case {
    const char* name;
    int64_t artifact;
    ErrorKind kind;
    std::string message;  // a part of it
  };
  // Only the id without a row is "not found"; a row whose path cannot be used is invalid input. In
  // "under a file" the parent of inner is a regular file, so looking up the path fails in another
  // way than for a missing name.
  const Case cases[] = {
      {"gone", 987654321, ErrorKind::kNotFound, "artifact 987654321 no longer exists"},
      {"no file", artifact_with(std::nullopt), ErrorKind::kInvalidInput, "the artifact has no file"},
      {"blank file", artifact_with("  "), ErrorKind::kInvalidInput, "the artifact has no file"},
      {"runs when opened", artifact_with(fs::absolute("run.sh").string()), ErrorKind::kInvalidInput,
       "Refused to open a program"},
      {"a folder", artifact_with(fs::absolute("folder").string()), ErrorKind::kInvalidInput,
       "the artifact names a folder, not a file: " + fs::absolute("folder").string()},
      {"gone from the disk", artifact_with(fs::absolute("gone.txt").string()), ErrorKind::kInvalidInput,
       "Failed to open path: " + fs::absolute("gone.txt").string()},
      {"under a file", artifact_with(fs::absolute("plain.txt/inner").string()), ErrorKind::kInvalidInput,
       "Failed to open path: "},
      {"not a regular file", artifact_with(fs::absolute("pipe").string()), ErrorKind::kInvalidInput,
       "Failed to open path: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open_artifact_file(db(), c.artifact);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_NE(r.error().to_string().find(c.message), std::string::npos) << r.error().to_string();
  }
  // One check covers the whole table: had the opener run for one of the cases, this file would
  // exist.
  EXPECT_FALSE(fs::exists("opened.txt"));
}

// A file the opener could not open is the file's failure, said in words, not the program's.
TEST_F(ArtifactFile, AFileTheOpenerCannotOpenIsTheCallersFailure) {
  std::ofstream("failing.sh") << "#!/bin/sh\nexit 4\n";
  fs::permissions("failing.sh", fs::perms::owner_all);
  // Replaces the recording opener with one that exits with status 4. The path itself is good, so
  // the error below can only come from that status.
  opener_.set(fs::absolute("failing.sh").string());
  std::ofstream("report.txt") << "x";
  auto r = open_artifact_file(db(), artifact_with(fs::absolute("report.txt").string()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::kInvalidInput);
  EXPECT_EQ(r.error().to_string(), "Failed to open path: " + fs::absolute("report.txt").string());
}

}  // namespace
