// The allowlist's one match rule: names and titles by containment, paths by the file name their
// links lead to, never by the folders above it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/tools/os_tool/allowlist.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::os_tool;
namespace fs = std::filesystem;

namespace {

void write_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  ::chmod(path.c_str(), 0755);
}

}  // namespace

TEST(Allowlist, NamesByContainmentPathsByTheirOwnFileName) {
  kelvarin::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_program(root / "gedit" / "run.sh");
  write_program(root / "tools" / "gedit");
  fs::create_directories(root / "links");
  fs::create_symlink("/bin/sh", root / "links" / "gedit");
  fs::create_symlink(root / "tools" / "gedit", root / "links" / "editor");
  const std::string real_sh = fs::canonical("/bin/sh").string();

  struct Case {
    std::vector<std::string> entries;
    std::string target;
    bool allowed;
    std::string shown;  // empty: the target as given
  };
  const Case cases[] = {
      // names and titles: the entry anywhere in them, letter case folded
      {{"Notepad"}, "notepad.exe", true, ""},
      {{"Notepad"}, "Untitled - Notepad", true, ""},
      {{"Notepad", "Calculator"}, "Paint", false, ""},
      {{"note"}, "notepad", true, ""},  // inside a longer word, as written
      {{"foo, bar"}, "foo, bar", true, ""},
      {{}, "anything", false, ""},
      {{"gedit"}, "https://gedit.example/run.sh", true, ""},  // an address is no path
      // paths: the file name, after links, never a folder above it
      {{"gedit"}, (root / "gedit" / "run.sh").string(), false, ""},
      {{"run"}, (root / "gedit" / "run.sh").string(), true, ""},
      {{"gedit"}, (root / "tools" / "gedit").string(), true, ""},
      {{"gedit"},
       (root / "links" / "gedit").string(),
       false,
       (root / "links" / "gedit").string() + " (leads to " + real_sh + ")"},
      {{"gedit"},
       (root / "links" / "editor").string(),
       true,
       (root / "links" / "editor").string() + " (leads to " + (root / "tools" / "gedit").string() + ")"},
      {{"gedit"}, (root / "gedit" / "missing").string(), false, ""},
      {{"gedit"}, "file://" + (root / "gedit" / "run.sh").string(), false, ""},
      {{"GEDIT"}, (root / "tools" / "gedit").string(), true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target_allowed(c.entries, c.target), c.allowed) << c.target;
    EXPECT_EQ(allowlist_target(c.target).shown, c.shown.empty() ? c.target : c.shown) << c.target;
  }
  // A relative path is read from the working folder.
  kelvarin::testing::ScopedCurrentPath here(root);
  EXPECT_FALSE(target_allowed({"gedit"}, "gedit/run.sh"));
  EXPECT_TRUE(target_allowed({"gedit"}, "./tools/gedit"));
  EXPECT_TRUE(matches_allowlist({"note"}, "untitled - notepad"));
}

TEST(Allowlist, WhatIsAPath) {
  const std::pair<const char*, bool> cases[] = {
      {"gedit", false},       {"/usr/bin/gedit", true},  {"./run.sh", true},         {"gedit/run.sh", true},
      {"https://x/y", false}, {"file:///tmp/x", true},   {"C:/Program Files", true}, {"Untitled - Notepad", false},
      {"a:b/c", true},        {"notes (1/2).txt", true},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(names_a_path(target), path) << target;
}
