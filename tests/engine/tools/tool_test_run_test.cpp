// Tool test runs: the native notice, the script's arguments and output text, the time limit and
// its variable, a missing interpreter, nothing left behind (child or folder), and a draft kept
// apart from the program: own folder, no variables of ours, no input, capped output; sealed where
// bubblewrap works (no /proc of the program, its folder hidden, no process outlives the run), and
// saying so where it does not; a run ends when the program is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "backend/runtime_paths.h"
#include "engine/tools/tool_test_run.h"
#include "platform/process_runner.h"
#include "platform/tool_sandbox.h"
#include "support/text.h"
#include "support_lib/process_end.h"
#include "support_lib/temp_dir.h"

namespace kelvarin {
namespace {

constexpr const char* kChildFlag = "KELVARIN_TEST_TOOL_RUN_CHILD";

namespace fs = std::filesystem;
using testing::ScopedEnv;

class ToolTestRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_.path() / "xdg");
    fs::permissions(work_.path() / "xdg", fs::perms::owner_all);
  }
  // Temporary scripts left in the runtime folder.
  int leftovers() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(runtime_directory(), ec))
      if (e.path().filename().string().rfind("tool-test-", 0) == 0) ++n;
    return n;
  }
  //! A folder holding a `bwrap` that refuses with `message`; first on PATH, runs go unsealed.
  fs::path refusing_bwrap(const std::string& message) {
    const fs::path bin = work_.path() / "refusing";
    fs::create_directories(bin);
    std::ofstream(bin / "bwrap") << "#!/bin/sh\necho '" << message << "' >&2\nexit 1\n";
    fs::permissions(bin / "bwrap", fs::perms::owner_all);
    return bin;
  }
  // The line a run opens with on a machine where it cannot be sealed.
  static std::string note() {
    const auto why = seal_unavailable(find_executable("bwrap"), std::chrono::seconds(5));
    return why ? unsealed_note(*why) : "";
  }
  testing::TempWorkDir work_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", (work_.path() / "xdg").string()};
  // Debian's interpreter, through the program's own setting.
  ScopedEnv python_{"KELVARIN_PYTHON", "/usr/bin/python3"};
};

TEST_F(ToolTestRunTest, OtherLanguagesGetTheNativeNotice) {
  for (const std::string language : {"rust", "native", "python3", "py", " Rust "}) {
    auto out = run_tool_test(language, "print('never run')", std::nullopt);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(*out, "Native tool logic for language '" + language +
                        "' is registered. Use the built-in runtime path to exercise real native tools.");
  }
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(ToolTestRunTest, PythonOutputText) {
  ScopedEnv limit(kToolTestTimeoutVariable, "60000");
  const std::string args = "import sys\nprint(sys.argv[1:])\n";
  struct Case {
    const char* what;
    std::string language;
    std::string code;
    std::optional<std::string> input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"words split on runs of blanks and tabs", " PyThOn ", args, "a  \t b\tc", "['a', 'b', 'c']\n"},
      {"blank input gives no argument", "python", args, "   ", "[]\n"},
      {"no input", "python", args, std::nullopt, "[]\n"},
      {"quotes are not interpreted", "python", args, "\"hello world\"", "['\"hello', 'world\"']\n"},
      {"nothing printed", "python", "x = 1\n", std::nullopt, "Executed with no output."},
      {"error output only", "python", "import sys\nsys.stderr.write('bad\\n')\n", std::nullopt,
       "--- Error Output ---\nbad\n"},
      {"both streams", "python", "import sys\nprint('out')\nsys.stderr.write('err')\n", std::nullopt,
       "out\n\n--- Error Output ---\nerr"},
      {"invalid UTF-8 replaced", "python", "import sys\nsys.stdout.buffer.write(b'a\\xffb')\n", std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    auto out = run_tool_test(c.language, c.code, c.input);
    ASSERT_TRUE(out) << c.what << ": " << out.error().to_string();
    EXPECT_EQ(*out, note() + c.expected) << c.what;
  }
  // A failing script still yields its text; the exit status is not judged.
  auto traceback = run_tool_test("python", "1 / 0\n", std::nullopt);
  ASSERT_TRUE(traceback);
  EXPECT_EQ(traceback->rfind(note() + "--- Error Output ---\nTraceback", 0), 0u) << *traceback;
  EXPECT_NE(traceback->find("ZeroDivisionError"), std::string::npos);
  EXPECT_EQ(leftovers(), 0);
}

// A draft is held to a memory cap and a process cap it cannot lift: a 3 GiB allocation fails
// inside the run instead of taking the machine's memory.
TEST_F(ToolTestRunTest, ADraftIsHeldToItsMemoryAndProcessCaps) {
  auto big = run_tool_test("python",
                           "try:\n    b = bytearray(3 << 30)\n    print('allocated', len(b))\n"
                           "except MemoryError:\n    print('refused')\n",
                           std::nullopt);
  ASSERT_TRUE(big) << big.error().to_string();
  EXPECT_NE(big->find("refused"), std::string::npos) << *big;
  EXPECT_EQ(big->find("allocated"), std::string::npos) << *big;

  auto caps = run_tool_test("python",
                            "import resource\n"
                            "print('as', *resource.getrlimit(resource.RLIMIT_AS))\n"
                            "print('nproc', *resource.getrlimit(resource.RLIMIT_NPROC))\n",
                            std::nullopt);
  ASSERT_TRUE(caps) << caps.error().to_string();
  const std::string memory = std::to_string(kToolTestMemoryCap);
  EXPECT_NE(caps->find("as " + memory + " " + memory), std::string::npos) << *caps;
  const size_t at = caps->find("nproc ");
  ASSERT_NE(at, std::string::npos) << *caps;
  const auto limits = text::split_whitespace(caps->substr(at + 6, caps->find('\n', at) - at - 6));
  ASSERT_EQ(limits.size(), 2u) << *caps;
  EXPECT_EQ(limits[0], limits[1]) << "soft and hard alike: " << *caps;
  EXPECT_GE(std::stoull(limits[0]), kToolTestProcessCap) << *caps;
  EXPECT_LT(std::stoull(limits[0]), 1000000u) << "a finite cap: " << *caps;
}

TEST_F(ToolTestRunTest, TimeLimitVariable) {
  struct Case {
    std::optional<std::string> value;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 15000},
      {"+2500", 2500},
      {"2500", 2500},
      {" 2500", 15000},
      {"2500 ", 15000},
      {"10s", 15000},
      {"-5", 15000},
      {"+", 15000},
      {"", 15000},
      {"0", 0},
      {"123456789012345678901", 15000},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 15000},
      {"-0", 0},
  };
  ScopedEnv limit(kToolTestTimeoutVariable);
  for (const auto& c : cases) {
    if (c.value)
      limit.set(*c.value);
    else
      limit.unset();
    EXPECT_EQ(tool_test_timeout_ms(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST_F(ToolTestRunTest, TimedOutRunLeavesNothingBehind) {
  ScopedEnv limit(kToolTestTimeoutVariable, "1500");
  const fs::path pid_file = work_.path() / "child.pid";
  // A sealed run cannot write there (nor would its pid mean anything outside): it sleeps all the same.
  const std::string code = "import os, time\ntry:\n    open('" + pid_file.string() +
                           "', 'w').write(str(os.getpid()))\nexcept OSError:\n    pass\ntime.sleep(60)\n";
  auto out = run_tool_test("python", code, std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "Tool test timed out after 1500 ms");
  EXPECT_EQ(leftovers(), 0);
  // On a slow machine the child may not have got as far as writing its pid.
  std::ifstream in(pid_file);
  pid_t pid = 0;
  if (in >> pid) {
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }

  // A draft that never ends on its own is stopped at the limit.
  ScopedEnv short_limit(kToolTestTimeoutVariable, "300");
  out = run_tool_test("python", "while True:\n    pass\n", std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "Tool test timed out after 300 ms");
  EXPECT_EQ(leftovers(), 0);

  ScopedEnv zero(kToolTestTimeoutVariable, "0");
  out = run_tool_test("python", "print(1)", std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "Tool test timed out after 0 ms");
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(ToolTestRunTest, DraftRunsApartFromTheProgram) {
  ScopedEnv limit(kToolTestTimeoutVariable, "60000");
  ScopedEnv lang("LANG", "C.UTF-8");
  ScopedEnv ours("KELVARIN_SECRET_FOR_TEST", "s3cret");
  // Files beside the database, in the program's working directory.
  std::ofstream(work_.path() / "kelvarin.db") << "database";
  std::ofstream(work_.path() / "notes.txt") << "private";
  const std::string code = R"(import os, stat, sys
here = os.getcwd()
print(here)
print(oct(stat.S_IMODE(os.stat(here).st_mode)))
for name in ("kelvarin.db", "notes.txt"):
    try:
        print(open(name).read())
    except OSError as e:
        print(type(e).__name__)
print(sorted(os.environ))
print(repr(sys.stdin.read()))
)";
  auto out = run_tool_test("python", code, std::nullopt);
  ASSERT_TRUE(out) << out.error().to_string();
  const auto lines = text::split(out->substr(note().size()), "\n");
  ASSERT_EQ(lines.size(), 7u) << *out;
  const fs::path folder = lines[0];
  EXPECT_NE(folder, work_.path());
  EXPECT_EQ(folder.parent_path(), runtime_directory()) << *out;
  EXPECT_EQ(lines[1], "0o700");
  EXPECT_EQ(lines[2], "FileNotFoundError");
  EXPECT_EQ(lines[3], "FileNotFoundError");
  EXPECT_EQ(lines[4], "['HOME', 'LANG', 'PATH', 'TMPDIR']");
  EXPECT_EQ(lines[5], "''");  // an empty standard input
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(ToolTestRunTest, OutputIsCapped) {
  ScopedEnv limit(kToolTestTimeoutVariable, "60000");
  const std::string note = "\n[output cut at " + std::to_string(kToolTestOutputCap) + " bytes]";
  auto out = run_tool_test("python", "import sys\nsys.stdout.write('x' * (3 * 1024 * 1024))\n", std::nullopt);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(*out, this->note() + std::string(kToolTestOutputCap, 'x') + note);
  // Up to the cap nothing is cut or noted.
  out = run_tool_test("python", "import sys\nsys.stdout.write('y' * " + std::to_string(kToolTestOutputCap) + ")\n",
                      std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, this->note() + std::string(kToolTestOutputCap, 'y'));
}

// The program's own process, its folder and its database, as a draft would go after them.
TEST_F(ToolTestRunTest, SealedRunSeesNothingOfTheProgramAndLeavesNoProcess) {
  ScopedEnv limit(kToolTestTimeoutVariable, "60000");
  std::ofstream(work_.path() / "kelvarin.db") << "database";
  const std::string marker = "kelvarin-seal-marker-" + std::to_string(::getpid());
  const std::string code = R"py(import os, subprocess, sys
def attempt(action):
    try:
        action()
        return "done"
    except OSError as e:
        return type(e).__name__
ours, folder = sys.argv[1], sys.argv[2]
print(attempt(lambda: open("/proc/%s/environ" % ours, "rb").read()))
print(attempt(lambda: open("/proc/%s/cwd/kelvarin.db" % ours).read()))
print(attempt(lambda: open(os.path.join(folder, "kelvarin.db")).read()))
print(attempt(lambda: open(os.path.join(folder, "written-by-the-draft"), "w").write("x")))
print(attempt(lambda: open("own-folder-file", "w").write("x")))
subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)", sys.argv[3]],
                 start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
)py";
  auto out = run_tool_test("python", code, std::to_string(::getpid()) + " " + work_.path().string() + " " + marker);
  ASSERT_TRUE(out) << out.error().to_string();
  // The processes of the run still alive: those whose arguments carry the marker.
  auto survivors = [&] {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      const std::string args((std::istreambuf_iterator<char>(in)), {});
      if (args.find(marker) != std::string::npos) found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
  };
  const std::string unsealed = note();
  if (!unsealed.empty()) {
    // No sandbox on this machine: the run says so and goes on as before.
    std::cout << "[ tool test runs are not sealed here ] " << unsealed;
    EXPECT_EQ(out->rfind(unsealed, 0), 0u) << *out;
    for (pid_t pid : survivors()) ::kill(pid, SIGKILL);
    return;
  }
  EXPECT_EQ(*out, "FileNotFoundError\nFileNotFoundError\nFileNotFoundError\nOSError\ndone\n");
  EXPECT_FALSE(fs::exists(work_.path() / "written-by-the-draft"));
  // The namespace ends with the run; its last processes may take a moment to be reaped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!survivors().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(survivors().empty());
}

// Where bubblewrap refuses, the run goes on unsealed and its output opens with why.
TEST_F(ToolTestRunTest, UnsealedRunSaysSo) {
  ScopedEnv limit(kToolTestTimeoutVariable, "60000");
  const fs::path bin = refusing_bwrap("bwrap: No permissions to create new namespace");
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  auto out = run_tool_test("python", "print('ran')", std::nullopt);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(*out,
            "⚠️ This test ran without its sandbox (bwrap cannot make a sandbox on this machine: bwrap: No "
            "permissions to create new namespace): it could read and change what you can.\nran\n");
}

// The child's part of the next test: a draft that connects to the port named in the environment,
// starts a process of its own that keeps the connection too, and waits. Outside a child run there
// is nothing to do.
TEST(ToolTestRunChild, RunsADraftThatHoldsAConnection) {
  const char* port = std::getenv(kChildFlag);
  if (!port) return;
  (void)run_tool_test("python",
                      "import os, socket, sys, time\n"
                      "line = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                      "os.fork()\n"
                      "line.sendall(b'up\\n')\n"
                      "time.sleep(60)\n",
                      port);
}

// The program is killed during a test run: the draft and the process it started end with it,
// sealed (where this machine allows) and unsealed.
TEST_F(ToolTestRunTest, RunEndsWhenTheProgramIsKilled) {
  ScopedEnv limit(kToolTestTimeoutVariable, "120000");
  const fs::path refusing = refusing_bwrap("bwrap: refused");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const bool sealed : {true, false}) {
    SCOPED_TRACE(sealed ? "as sealed as this machine allows" : "unsealed");
    ScopedEnv search("PATH", sealed ? path : refusing.string() + ":" + path);
    testing::LifeLine line;
    const pid_t program = ::fork();
    if (program == 0) {
      ::setenv(kChildFlag, std::to_string(line.port()).c_str(), 1);
      ::execl("/proc/self/exe", "kelvarin_tests", "--gtest_filter=ToolTestRunChild.*", nullptr);
      ::_exit(127);
    }
    ASSERT_GT(program, 0);
    ASSERT_EQ(line.first_line(std::chrono::seconds(60)), "up") << "the draft never ran";
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(line.until_closed(std::chrono::seconds(10))) << "a process of the run outlived the program";
  }
}

TEST_F(ToolTestRunTest, NoInterpreter) {
  ScopedEnv python("KELVARIN_PYTHON", "/no/such/python");
  ScopedEnv path("PATH", (work_.path() / "empty").string());
  auto out = run_tool_test("python", "print(1)", std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "No working Python interpreter found. Set KELVARIN_PYTHON or install Python 3.");
  EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace kelvarin
