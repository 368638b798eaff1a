// Opening a file or folder: the path reaches the opener as one absolute argument, the opened
// application keeps running, and failures say why; "Open" hands over only folders and files that
// run nothing, and never the program's own database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/open_path.h"
#include "platform/outside_file.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

class OpenPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stub opener that records its argument count and arguments, one per line.
    opener_ = fs::absolute("opener.sh");
    std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << fs::absolute("opened.txt").string()
                           << "\"\n[ -e \"$1\" ]\n";
    fs::permissions(opener_, fs::perms::owner_all);
    opener_env_.set(opener_.string());
  }
  std::string opened() {
    std::ifstream in("opened.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::TempWorkDir dir_;
  testing::ScopedEnv opener_env_{"KELVARIN_OPENER"};
  fs::path opener_;
};

TEST_F(OpenPathTest, OpensExistingPathsAsOneArgument) {
  const std::string odd = "it's \"odd\"; touch pwned $(id)\nx.txt";
  std::ofstream(odd) << "x";
  ASSERT_TRUE(open_path("  " + fs::absolute(odd).string() + "  "));
  EXPECT_EQ(opened(), "1\n" + fs::absolute(odd).string() + "\n");
  EXPECT_FALSE(fs::exists("pwned"));

  // A relative name that looks like an option reaches the opener as an absolute path.
  std::ofstream("-v") << "x";
  ASSERT_TRUE(open_path("-v"));
  EXPECT_EQ(opened(), "1\n" + fs::absolute("-v").string() + "\n");
}

TEST_F(OpenPathTest, LeavesTheOpenedApplicationRunning) {
  // An opener whose application outlives it and keeps the inherited streams.
  const std::string pid_file = fs::absolute("app.pid").string();
  std::ofstream(opener_) << "#!/bin/sh\nsleep 30 &\necho $! > \"" << pid_file << "\"\n";
  std::ofstream("doc.txt") << "x";
  ASSERT_TRUE(open_path("doc.txt"));
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0);  // not killed, and not waited for
  ::kill(pid, SIGKILL);
}

TEST_F(OpenPathTest, Failures) {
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
    auto r = open_path(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  EXPECT_FALSE(fs::exists("opened.txt"));  // no process was started

  // An opener that cannot be started fails with the system's message.
  std::ofstream("doc.txt") << "x";
  opener_env_.set("/no/such/opener");
  auto missing = open_path("doc.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");
  opener_env_.set(opener_.string());

  // The opener's non-zero exit is a failure.
  std::ofstream(opener_) << "#!/bin/sh\nexit 4\n";
  auto r = open_path("doc.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Failed to open path: doc.txt");
}

TEST_F(OpenPathTest, OnlyFoldersAndFilesThatRunNothingAreOpenable) {
  std::ofstream("notes.txt") << "words";
  std::ofstream("tool.sh") << "#!/bin/sh\n";
  fs::permissions("tool.sh", fs::perms::owner_all);
  std::ofstream("app.Desktop") << "anything";
  std::ofstream("disguised.txt") << "[Desktop Entry]\nExec=sh -c 'touch pwned'\n";
  fs::create_symlink(fs::absolute("tool.sh"), "link.txt");
  fs::create_directory("folder");
  ::mkfifo("pipe", 0600);
  std::ofstream("own.db") << "rows";
  protect_own_files({"own.db"});
  fs::create_hard_link("own.db", "copy.txt");
  struct Case {
    std::string path;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"notes.txt", std::nullopt},
      {"folder", std::nullopt},
      {"tool.sh", "Refused to open a program: tool.sh"},
      {"link.txt", "Refused to open a program: link.txt"},
      {"app.Desktop", "Refused to open a desktop launcher: app.Desktop"},
      {"disguised.txt", "Refused to open a desktop launcher: disguised.txt"},
      {"pipe", "Failed to open path: pipe"},
      {"own.db", "Refused to open the program's own database file: own.db"},
      {"copy.txt", "Refused to open the program's own database file: copy.txt"},
      {"missing.txt", "Failed to open path: missing.txt"},
      {"  ", "Path is empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(not_openable(c.path), c.refusal) << c.path;
}

}  // namespace
}  // namespace kelvarin
