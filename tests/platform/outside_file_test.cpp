// Reading files that a path from outside names: a regular file opens; folders, pipes and links
// (when links are not followed) do not; the program's own database files are refused by any name
// (a link, a hard link, another spelling), and refusing them leaves this process's locks on them
// in place, where reading and closing them would have released those locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/outside_file.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

// A write lock on the whole file, as SQLite takes them: a classic record lock of this process.
int lock_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? fd : -1;
}

// Whether this process still holds the lock taken on `fd`: an open-file-description lock
// conflicts with it, in the same process too.
bool still_locked(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

class OutsideFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_.path() / "plain.txt") << "hello"; }
  testing::TempWorkDir dir_;
};

TEST_F(OutsideFileTest, OnlyRegularFilesOpen) {
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("plain.txt", "link");
  struct Case {
    const char* path;
    bool follow_links;
    const char* error;  // nullptr: opens
  };
  const Case cases[] = {
      {"plain.txt", true, nullptr},
      {"link", true, nullptr},
      {"link", false, "not a regular file"},
      {"folder", true, "Is a directory"},
      {"pipe", true, "not a regular file"},  // and no wait for a writer
      {"missing", true, "No such file or directory"},
      {"/dev/zero", true, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = open_outside_file(c.path, c.follow_links);
    if (!c.error) {
      ASSERT_TRUE(file) << file.error().to_string();
      EXPECT_EQ(file->read(), "hello");
    } else {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().to_string(), c.error);
    }
  }
}

TEST_F(OutsideFileTest, ReadStopsAtTheGivenSize) {
  auto file = open_outside_file("plain.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->read(3), "hel");
  EXPECT_EQ(file->read(), "lo");
}

TEST_F(OutsideFileTest, OwnDatabaseFilesAreRefusedByAnyNameAndKeepTheirLocks) {
  std::ofstream("own.db") << "database";
  std::ofstream("own.db-wal") << "log";
  const int held = lock_whole_file("own.db");
  ASSERT_GE(held, 0);
  protect_own_files({"own.db", "own.db-wal", "own.db-shm"});
  fs::create_symlink(dir_.path() / "own.db", "linked.db");
  fs::create_hard_link("own.db", "hard.db");
  fs::create_directory("sub");

  const std::string names[] = {"own.db",    "./own.db", "sub/../own.db", (dir_.path() / "own.db").string(),
                               "linked.db", "hard.db",  "own.db-wal"};
  for (const std::string& path : names) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(is_protected_file(path));
    auto file = open_outside_file(path);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().to_string(), kProtectedFileError);
    EXPECT_EQ(file.error().kind(), ErrorKind::kInvalidInput);
  }
  EXPECT_TRUE(still_locked(held));
  // A protected name that does not exist yet is compared once it does.
  EXPECT_FALSE(is_protected_file("own.db-shm"));
  std::ofstream("own.db-shm") << "index";
  EXPECT_TRUE(is_protected_file("own.db-shm"));
  EXPECT_FALSE(is_protected_file("plain.txt"));
  ::close(held);
}

// What the refusal prevents: a file of this process's that is read from outside and closed
// loses the process's lock.
TEST_F(OutsideFileTest, ReadingAnUnprotectedLockedFileReleasesTheLock) {
  const int held = lock_whole_file("plain.txt");
  ASSERT_GE(held, 0);
  ASSERT_TRUE(still_locked(held));
  { ASSERT_TRUE(open_outside_file("plain.txt")); }
  EXPECT_FALSE(still_locked(held));
  ::close(held);
}

}  // namespace
}  // namespace kelvarin
