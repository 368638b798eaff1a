// The allowlist as the desktop tools apply it: names and titles by containment, paths to read by
// the file name their links lead to, never by the folders above it, and a program to launch only
// as the program an entry names.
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

// A launch passes only as the program an entry names: the file the entry's name finds on PATH
// (links followed) or the file a full-path entry names. A file of that name elsewhere, a name
// that holds the entry, a folder or a link named like it are other programs.
TEST(Allowlist, LaunchesOnlyTheProgramAnEntryNames) {
  kelvarin::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path bin = root / "bin";
  write_program(bin / "kvterm");
  write_program(bin / "kvterm-extra");  // a real program whose name holds the entry
  write_program(root / "clone" / "kvterm");
  write_program(root / "clone" / "not-kvterm-really.sh");
  write_program(root / "fake" / "kvterm");
  write_program(root / "clone" / "nosuchprog");
  fs::create_directories(root / "folder" / "kvterm");
  fs::create_directories(root / "links");
  fs::create_symlink("/bin/sh", root / "links" / "kvterm");
  fs::create_symlink(bin / "kvterm", root / "links" / "terminal");
  kelvarin::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  kelvarin::testing::ScopedCurrentPath here(root / "clone");
  const std::string program = (bin / "kvterm").string();

  struct Case {
    std::vector<std::string> entries;
    std::string target;
    bool allowed;
  };
  const Case cases[] = {
      // the program the entry names, by name and by its full path, and through a link to it
      {{"kvterm"}, "kvterm", true},
      {{"kvterm"}, "KVTerm", true},  // the launchers look a name up lower-cased
      {{"kvterm"}, program, true},
      {{"kvterm"}, "file://" + program, true},
      {{"kvterm"}, (root / "links" / "terminal").string(), true},
      {{"gedit", "kvterm"}, " kvterm ", true},
      // a file of the same name elsewhere: a cloned repository, a relative path, one folder up
      {{"kvterm"}, (root / "clone" / "kvterm").string(), false},
      {{"kvterm"}, "./kvterm", false},
      {{"kvterm"}, "../fake/kvterm", false},
      {{"kvterm"}, "file://" + (root / "clone" / "kvterm").string(), false},
      // names and files that hold the entry
      {{"kvterm"}, "kvterm-extra", false},
      {{"kvterm"}, "kvterm-gedit-chromium-code", false},
      {{"kvterm"}, (root / "clone" / "not-kvterm-really.sh").string(), false},
      {{"kvterm"}, (bin / "kvterm-extra").string(), false},
      // a folder named like it, a link named like it that leads elsewhere
      {{"kvterm"}, (root / "folder" / "kvterm").string(), false},
      {{"kvterm"}, (root / "links" / "kvterm").string(), false},
      // an entry that is a full path names that file
      {{program}, "kvterm", true},
      {{program}, program, true},
      {{program}, (root / "clone" / "kvterm").string(), false},
      {{(root / "clone" / "missing").string()}, (root / "clone" / "missing").string(), false},
      // an entry that finds no program here passes its own name only (a desktop entry may carry
      // it), never a file
      {{"nosuchprog"}, "nosuchprog", true},
      {{"nosuchprog"}, (root / "clone" / "nosuchprog").string(), false},
      {{"nosuch"}, "nosuchprog", false},
      {{}, "kvterm", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!launch_refusal(c.entries, c.target).has_value(), c.allowed)
        << c.target << " for " << (c.entries.empty() ? "" : c.entries[0]);

  // The refusal says what would run and which program the entry means.
  EXPECT_EQ(launch_refusal({"kvterm"}, (root / "clone" / "kvterm").string()),
            "it runs " + (root / "clone" / "kvterm").string() + "; the allowlist's \"kvterm\" means " + program);
  EXPECT_EQ(launch_refusal({"kvterm", "gedit"}, "kvterm-gedit-chromium-code"),
            "it names no program found here; the allowlist's \"kvterm\" means " + program +
                "; the allowlist's \"gedit\" means no program found on PATH");
  EXPECT_EQ(program_launched("kvterm"), program);
  EXPECT_EQ(program_launched((root / "links" / "terminal").string()), program);
  EXPECT_EQ(program_launched((root / "folder" / "kvterm").string()), std::nullopt);

  // A relative folder on PATH finds the working folder's file by the bare name: that is not the
  // program the entry names, which is looked up on PATH's absolute folders only.
  path.set(".:" + bin.string());
  EXPECT_EQ(program_named("kvterm"), program);
  EXPECT_EQ(program_launched("kvterm"), (root / "clone" / "kvterm").string());
  EXPECT_TRUE(launch_refusal({"kvterm"}, "kvterm").has_value());
}
