// Tool runtime staging: the private folder, script files per tool, source resolution, the
// support modules, and names that must not escape or shadow.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/utils/python.h"
#include "engine/utils/tool_runtime.h"
#include "platform/process_runner.h"
#include "support_lib/temp_dir.h"
#include "support_lib/log_capture.h"

using namespace kelvarin;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

Tool py_tool(std::string name, std::optional<std::string> code, std::optional<std::string> script = std::nullopt) {
  // a NULL code column reads as the empty text
  Tool t;
  t.name = std::move(name);
  t.language = "python";
  t.code = code.value_or("");
  t.script_path = std::move(script);
  return t;
}

class ToolRuntime : public ::testing::Test {
 protected:
  // The working folder has to exist before the process can move into it; relative script paths and
  // the staged copies both depend on it. XDG_RUNTIME_DIR points into the temporary folder so that
  // the cases leave the real user's runtime folder alone.
  void SetUp() override {
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "xdg");
    fs::current_path(root_ / "work");
    runtime_.set((root_ / "xdg").string());
  }
  // A case may take the folder's rights away; give them back so that it can be removed.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::path runtime() const { return root_ / "xdg" / "kelvarin_runtime"; }
  // Declared ahead of cwd_ because members are destroyed in reverse order: the process must have
  // left the folder before TempDir goes.
  kelvarin::testing::TempDir root_{"kelvarin-rt"};
  // Put back when the test ends: later tests in the same process must not inherit them.
  kelvarin::testing::ScopedCurrentPath cwd_;
  kelvarin::testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR"};
};

}  // namespace

TEST_F(ToolRuntime, FolderIsPrivateAndUnderTheUsersRuntimeDir) {
  auto dir = ensure_runtime_directory();
  ASSERT_TRUE(dir) << dir.error().to_string();
  EXPECT_EQ(*dir, runtime());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // a loose folder gets tightened; a symlink in its place is refused
  ::chmod(dir->c_str(), 0777);
  ASSERT_TRUE(ensure_runtime_directory());
  ::stat(dir->c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(*dir);
  // The link leads to a real folder of the same user, so a check that followed it would find
  // nothing odd. The refusal has to come from looking at the link itself.
  fs::create_directory_symlink(root_ / "work", *dir);
  EXPECT_FALSE(ensure_runtime_directory());
}

TEST_F(ToolRuntime, StagesScriptFilesByName) {
  // Here a name without a dot gets .py (scraper becomes scraper.py), while scraper.old and
  // my.tool.py are used as file names unchanged.
  const std::vector<Tool> tools = {
      py_tool("scraper", "print('s')"),
      py_tool("scraper.old", "print('o')"),
      py_tool("my.tool.py", "\n\nprint('m')"),
      [] {
        Tool t = py_tool("capital", "print('c')");
        t.language = "Python";
        return t;
      }(),
  };
  auto staged = stage_tools(runtime(), tools);
  ASSERT_TRUE(staged) << staged.error().to_string();
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "scraper") / "scraper.py"), "print('s')");
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "scraper.old") / "scraper.old"), "print('o')");
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "my.tool.py") / "my.tool.py"), "\n\nprint('m')");
  EXPECT_FALSE(fs::exists(staged_tool_dir(runtime(), "capital")));
  EXPECT_TRUE(fs::exists(runtime() / "requests.py"));
  EXPECT_TRUE(fs::exists(runtime() / "bs4" / "__init__.py"));
  // Python puts the running script's own folder at the front of its import path, so the support
  // modules must lie beside the script and not just in the runtime folder.
  EXPECT_TRUE(fs::exists(staged_tool_dir(runtime(), "scraper") / "requests.py"));
  // no temporary file is left behind
  for (const auto& e : fs::recursive_directory_iterator(runtime()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

  EXPECT_EQ(tool_script_path(tools[0]), staged_tool_dir(runtime(), "scraper") / "scraper.py");
  EXPECT_EQ(tool_script_path(tools[3]), std::nullopt);
}

// A later staging leaves files that still hold their bytes alone (same inode, no rewrite) and
// puts back whatever was changed, replaced or removed behind its back, and what the tool changed.
TEST_F(ToolRuntime, RestagesOnlyWhatDiffers) {
  std::vector<Tool> tools = {py_tool("alpha", "print('a')"), py_tool("beta", "print('b')")};
  ASSERT_TRUE(stage_tools(runtime(), tools));
  const fs::path alpha = staged_tool_dir(runtime(), "alpha") / "alpha.py";
  const fs::path beta = staged_tool_dir(runtime(), "beta") / "beta.py";
  const fs::path shim = runtime() / "requests.py";
  const std::string shim_text = slurp(shim);
  // Gives 0 for a missing file. A rewrite through a temporary file and a rename would give the
  // path another inode, which a comparison of contents could not show.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t beta_inode = inode(beta);

  struct Case {
    const char* what;
    std::function<void()> change;
    fs::path file;
    std::string want;
  };
  // The cases share one folder and run in this order; the code change comes last because the cases
  // before it expect print('a') in alpha.py. The first edit keeps the length (10 bytes both ways),
  // so comparing sizes would not find it, and opening with ios::in as well keeps the file from
  // being truncated.
  const std::vector<Case> cases = {
      {"edited in place, same length", [&] { std::ofstream(alpha, std::ios::binary | std::ios::in) << "print('x')"; },
       alpha, "print('a')"},
      {"replaced by another file",
       [&] { spit(alpha.string() + ".new", "junk"), fs::rename(alpha.string() + ".new", alpha); }, alpha, "print('a')"},
      {"removed", [&] { fs::remove(alpha); }, alpha, "print('a')"},
      {"support module truncated", [&] { std::ofstream(shim, std::ios::binary | std::ios::trunc); }, shim, shim_text},
      {"tool code changed", [&] { tools[0].code = "print('a2')"; }, alpha, "print('a2')"},
  };
  for (const auto& c : cases) {
    c.change();
    ASSERT_TRUE(stage_tools(runtime(), tools)) << c.what;
    EXPECT_EQ(slurp(c.file), c.want) << c.what;
  }
  EXPECT_EQ(inode(beta), beta_inode) << "an unchanged script was rewritten";
  EXPECT_EQ(slurp(beta), "print('b')");
}

// A staging of what is staged already changes nothing in the folder: no file is written, replaced
// or touched, the record of what was staged included. A tool that is gone leaves the record.
TEST_F(ToolRuntime, StagingWhatIsStagedChangesNoFile) {
  std::vector<Tool> tools = {py_tool("alpha", "print('a')"), py_tool("beta", "print('b')")};
  ASSERT_TRUE(stage_tools(runtime(), tools));
  auto snapshot = [&] { return kelvarin::testing::file_states(runtime()); };
  const auto before = snapshot();
  // Makes sure the snapshot covers the record of staged files; otherwise the comparisons below
  // could pass while that file was rewritten.
  ASSERT_TRUE(before.count((runtime() / ".staged").string()));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(stage_tools(runtime(), tools));
    EXPECT_EQ(snapshot(), before) << "round " << round;
  }

  tools.pop_back();
  ASSERT_TRUE(stage_tools(runtime(), tools));
  EXPECT_EQ(slurp(runtime() / ".staged").find("beta"), std::string::npos);
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "alpha") / "alpha.py"), "print('a')");
}

// One tool staged on its own (the tool about to run) takes its new code and leaves the other
// staged files and their record alone, so the next full staging writes nothing.
TEST_F(ToolRuntime, StagingOneToolKeepsTheOthers) {
  std::vector<Tool> tools = {py_tool("alpha", "print('a')"), py_tool("beta", "print('b')")};
  ASSERT_TRUE(stage_tools(runtime(), tools));
  tools[0].code = "print('a2')";
  const struct {
    const char* what;
    Tool tool;
  } skipped[] = {
      {"another language",
       [] {
         Tool t = py_tool("native_one", "x=1");
         t.language = "native";
         return t;
       }()},
      {"no source", py_tool("empty", std::nullopt)},
      {"not a plain name", py_tool("../escape", "x=1")},
  };
  // A tool that is passed over still counts as a success, so a true result does not mean that a
  // script was staged.
  for (const auto& c : skipped) {
    EXPECT_TRUE(stage_tool_in(runtime(), c.tool)) << c.what;
    EXPECT_FALSE(fs::exists(staged_tool_dir(runtime(), c.tool.name))) << c.what;
  }
  ASSERT_TRUE(stage_tool_in(runtime(), tools[0]));
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "alpha") / "alpha.py"), "print('a2')");
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "beta") / "beta.py"), "print('b')");
  // Taken after the single staging: a record still holding alpha's old code would have to be
  // rewritten by the full staging, and the states would differ.
  const auto after_one = kelvarin::testing::file_states(runtime());
  ASSERT_TRUE(stage_tools(runtime(), tools));
  EXPECT_EQ(kelvarin::testing::file_states(runtime()), after_one);
}

TEST_F(ToolRuntime, NamesThatAreNotPlainFileNamesAreSkipped) {
  kelvarin::testing::LogCapture logged;
  auto staged = stage_tools(runtime(), {py_tool("../escape", "x=1"), py_tool(".hidden", "x=1"), py_tool("a/b", "x=1")});
  const std::string out = logged.text();
  ASSERT_TRUE(staged);
  EXPECT_NE(out.find("⚠️  Failed to stage tool '../escape' to runtime: "), std::string::npos);
  EXPECT_NE(out.find("⚠️  Failed to stage tool 'a/b' to runtime: "), std::string::npos);
  // Joined to the runtime folder, ../escape would land here: xdg/kelvarin_runtime/../escape.py is
  // xdg/escape.py.
  EXPECT_FALSE(fs::exists(root_ / "xdg" / "escape.py"));
  EXPECT_FALSE(fs::exists(runtime() / "escape.py"));
  // The backslash is refused although it is an ordinary character in a Linux file name, and two
  // dots in a row are refused anywhere: x..y could not climb out of a folder and is still no plain
  // name. Single dots inside and blanks are fine.
  for (const char* name : {"", ".x", "a/b", "a\\b", "..", "x..y"}) EXPECT_FALSE(is_plain_tool_name(name)) << name;
  for (const char* name : {"json", "my.tool.py", "web search"}) EXPECT_TRUE(is_plain_tool_name(name)) << name;
}

TEST_F(ToolRuntime, SourceFallsBackToTheScriptPath) {
  spit(root_ / "work" / "tool_scripts" / "fetch.py", "print('fetch')");
  spit(root_ / "work" / "empty.py", "");
  kelvarin::testing::LogCapture logged;
  // Code of nothing but blanks counts as no source, so fetch goes on to its script path. The other
  // three end without source in different ways: a file that is not there, an empty path, and a
  // file with no text.
  auto staged = stage_tools(runtime(), {
                                           py_tool("fetch", "  \n ", "agents-scripts\\fetch.py"),
                                           py_tool("nowhere", std::nullopt, "missing/x.py"),
                                           py_tool("blank_path", std::nullopt, ""),
                                           py_tool("empty", std::nullopt, "empty.py"),
                                       });
  const std::string out = logged.text();
  ASSERT_TRUE(staged);
  EXPECT_EQ(slurp(staged_tool_dir(runtime(), "fetch") / "fetch.py"), "print('fetch')");
  for (const char* name : {"nowhere", "blank_path", "empty"})
    EXPECT_NE(out.find(std::string("⚠️  Skipping runtime staging for '") + name +
                       "' because no Python source was available."),
              std::string::npos)
        << name;
}

TEST_F(ToolRuntime, ResolveScriptSource) {
  spit(root_ / "work" / "tool_scripts" / "fetch.py", "x");
  EXPECT_EQ(resolve_script_source("agents-scripts\\fetch.py"), root_ / "work" / "tool_scripts" / "fetch.py");
  // A missing script still resolves to its place under the working folder, so a result does not
  // mean that the file exists.
  EXPECT_EQ(resolve_script_source("missing/x.py"), root_ / "work" / "missing/x.py");
  EXPECT_EQ(resolve_script_source("C:\\abs\\x.py"), root_ / "work" / "C:/abs/x.py");  // relative on Linux
  EXPECT_EQ(resolve_script_source("/abs/none.py"), fs::path("/abs/none.py"));

  Tool native;
  native.name = "os_tool";
  native.language = "native";
  native.script_path = "";
  // Joining an empty path leaves a trailing slash, and fs::path compares part by part, so the
  // working folder without that slash would not be equal.
  EXPECT_EQ(tool_script_path(native), root_ / "work" / "");
  native.script_path.reset();
  EXPECT_EQ(tool_script_path(native), std::nullopt);
  Tool gone = py_tool("gone", std::nullopt, "missing/x.py");
  EXPECT_EQ(tool_script_path(gone), std::nullopt);
}

TEST_F(ToolRuntime, AFileInPlaceOfTheFolderFails) {
  spit(runtime(), "not a folder");
  auto staged = stage_tools(runtime(), {py_tool("a", "x=1")});
  EXPECT_FALSE(staged);
}

// Debian's interpreter, chosen as a user chooses one (KELVARIN_PYTHON): when find_python() does
// not find it, the test fails rather than skips.
namespace {
// The variable is set only while this function runs; callers keep the returned command. value_or()
// lets a test whose lookup failed go on with a usable argv rather than read an empty optional.
std::vector<std::string> chosen_python() {
  const kelvarin::testing::ScopedEnv chosen("KELVARIN_PYTHON", "/usr/bin/python3");
  const auto python = find_python();
  EXPECT_EQ(python, std::vector<std::string>{"/usr/bin/python3"});
  return python.value_or(std::vector<std::string>{"/usr/bin/python3"});
}
}  // namespace

// Two working folders (two databases) share the user's runtime folder; a tool of one name with
// different code in each keeps its own staged copy, so neither runs the other's code.
TEST_F(ToolRuntime, EachWorkingFolderHasItsOwnStagedCopy) {
  const fs::path first = root_ / "work";
  const fs::path second = root_ / "other";
  fs::create_directories(second);
  ASSERT_TRUE(stage_tools(runtime(), {py_tool("fetch", "print('first')")}));
  // Taken while the first folder is current, because the path depends on the working folder. The
  // code x merely has to be non-blank; its text does not have to match what was staged.
  const auto first_path = tool_script_path(py_tool("fetch", "x"));
  fs::current_path(second);
  ASSERT_TRUE(stage_tools(runtime(), {py_tool("fetch", "print('second')")}));
  const auto second_path = tool_script_path(py_tool("fetch", "x"));
  ASSERT_TRUE(first_path && second_path);
  EXPECT_NE(*first_path, *second_path);
  EXPECT_EQ(slurp(*second_path), "print('second')");
  EXPECT_EQ(slurp(*first_path), "print('first')") << "the other folder's staging overwrote it";
  fs::current_path(first);
  EXPECT_EQ(tool_script_path(py_tool("fetch", "x")), first_path);
}

TEST_F(ToolRuntime, ToolNamedLikeAStandardModuleDoesNotShadowOthers) {
  const auto python = chosen_python();
  // If json.py lay on the import path of user.py, import json would load it and the script would
  // end with shadowed. A folder per tool keeps it out of reach.
  ASSERT_TRUE(stage_tools(runtime(), {py_tool("json", "raise SystemExit('shadowed')"),
                                      py_tool("user", "import json\nprint(json.dumps([1]))")}));
  ProcessOptions o;
  o.argv = python;
  o.argv.push_back(*tool_script_path_string(py_tool("user", "x")));
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0) << r->stderr_text;
  EXPECT_EQ(r->stdout_text, "[1]\n");
}

TEST_F(ToolRuntime, SupportModulesWork) {
  const auto python = chosen_python();
  // Runs against the staged requests.py and bs4. Removing the first p turns x y into y, a class
  // attribute without a value must not upset the search, and 399 against 400 pins where
  // raise_for_status() starts to raise. The last request goes to a loopback port where nothing is
  // expected to listen, so a failed connection has to arrive as RequestException.
  const std::string script = R"PY(
import requests
from bs4 import BeautifulSoup
soup = BeautifulSoup('<div class="a b"><p>x</p><p>y</p></div>', 'html.parser')
div = soup.select_one('.b')
print(div.get_text(' '))
soup('p')[0].decompose()
print(div.get_text(' '))
print(soup.select_one('.c') is None, BeautifulSoup('<i class>z</i>')('.x'))
r = requests.Response(b'{"k": 1}', 399, {}, 'u')
r.raise_for_status()
print(r.json()['k'])
try:
    requests.Response(b'', 400, {}, 'http://h/x').raise_for_status()
except requests.HTTPStatusError as e:
    print(e)
try:
    requests.get('http://127.0.0.1:9/', timeout=5)
except requests.RequestException:
    print('refused')
)PY";
  ASSERT_TRUE(stage_tools(runtime(), {py_tool("probe", script)}));
  ProcessOptions o;
  o.argv = python;
  o.argv.push_back(*tool_script_path_string(py_tool("probe", "x")));
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "x y\ny\nTrue []\n1\nHTTP 400 for http://h/x\nrefused\n") << r->stderr_text;
}

TEST(PythonDiscovery, Candidates) {
  // The blanks around the path are trimmed and the one inside stays: the value is one program
  // path, not a command line to split.
  kelvarin::testing::ScopedEnv python("KELVARIN_PYTHON", "  /opt/my python/bin/python3  ");
  auto c = python_candidates();
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0], std::vector<std::string>{"/opt/my python/bin/python3"});
  EXPECT_EQ(c[2], (std::vector<std::string>{"py", "-3"}));
  python.set("   ");
  EXPECT_EQ(python_candidates().front(), std::vector<std::string>{"python"});
}

TEST(PythonDiscovery, ProbesInOrder) {
  const kelvarin::testing::TempDir tmp("kelvarin-py");
  const fs::path& dir = tmp.path();
  // a "python" that prints a version but exits non-zero is passed over
  spit(dir / "python", "#!/bin/sh\necho Python 3.0\nexit 1\n");
  // Prints no version and is still accepted below, so the exit status decides and not the output.
  spit(dir / "python3", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "python", fs::perms::owner_all);
  fs::permissions(dir / "python3", fs::perms::owner_all);
  // PATH holds this folder alone, so the machine's own interpreters cannot answer. The scripts
  // still start because /bin/sh is an absolute path.
  kelvarin::testing::ScopedEnv path("PATH", dir.string());
  // Names no file, so the search goes on: python exits with 1 and is passed over, python3 exits
  // with 0 and is taken.
  kelvarin::testing::ScopedEnv python("KELVARIN_PYTHON", "/no/such/python");
  EXPECT_EQ(find_python(), std::vector<std::string>{"python3"});
  python.set(" " + (dir / "python3").string() + " ");
  EXPECT_EQ(find_python(), std::vector<std::string>{(dir / "python3").string()});
  python.unset();
  // Leaves just the python that fails, so the search ends empty instead of handing back a command
  // that did not work.
  fs::remove(dir / "python3");
  EXPECT_EQ(find_python(), std::nullopt);
}
