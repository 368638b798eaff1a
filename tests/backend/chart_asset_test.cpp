// Chart files named by a reply: which paths are read, and the error paragraph for the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/chart_asset.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;

namespace {

// Builds a small tree in a temporary folder: good and malformed charts inside kelvarin_files, one
// file beside it, and a second name for that file inside.
class ChartAsset : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, since the relative names below and in the test cases are resolved against the
    // working directory.
    std::filesystem::current_path(dir_.path());
    std::filesystem::create_directories("kelvarin_files");
    std::ofstream("kelvarin_files/c.html") << "<html>chart</html>";
    // Neither byte can occur in UTF-8, so this file passes the folder check and fails on its
    // content.
    std::ofstream("kelvarin_files/bad.html", std::ios::binary) << "\xff\xfe";
    std::ofstream("outside.html") << "<html>secret</html>";
    // A hard link has no target to resolve: its path lies truly inside the folder, so a check of
    // paths alone would let the outside text through.
    std::filesystem::create_hard_link("outside.html", "kelvarin_files/hard.html");
  }
  kelvarin::testing::ScopedCurrentPath cwd_;  // put back when the test ends
  kelvarin::testing::TempDir dir_{"kelvarin-chart"};
};

TEST_F(ChartAsset, ReadsOnlyFilesInsideTheProgramFolders) {
  const std::string abs = (dir_ / "kelvarin_files/c.html").string();
  const std::string refused =
      "<p style='color:red;font-family:sans-serif'>Chart load error: the file is not inside the program&#39;s "
      "folders</p>";
  struct Case {
    std::string path, document;
  };
  const Case cases[] = {
      {"kelvarin_files/c.html", "<html>chart</html>"},
      {abs, "<html>chart</html>"},
      {"file://" + abs, "<html>chart</html>"},
      {"file://file://" + abs, "<html>chart</html>"},
      {"kelvarin_files/missing.html",
       "<p style='color:red;font-family:sans-serif'>Chart load error: No such file or directory</p>"},
      {"kelvarin_files/bad.html",
       "<p style='color:red;font-family:sans-serif'>Chart load error: stream did not contain valid UTF-8</p>"},
      {"outside.html", refused},
      {"kelvarin_files/../outside.html", refused},
      {"/etc/passwd", refused},
      {"file:///etc/passwd", refused},
      {"kelvarin_files", refused},
      // Outside the folders a missing file is told apart from a present one by nothing.
      {"missing-outside.html", refused},
      {"/etc/no-such-file", refused},
      {"kelvarin_files/../missing-outside.html", refused},
      {"kelvarin_files/hard.html", refused},
  };
  for (const Case& c : cases) EXPECT_EQ(read_chart_asset(c.path), c.document) << c.path;
}

}  // namespace
