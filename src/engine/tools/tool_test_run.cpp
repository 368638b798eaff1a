#include "engine/tools/tool_test_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "engine/tools/tool_executor.h"
#include "backend/runtime_paths.h"
#include "engine/utils/tool_language.h"
#include "engine/utils/tool_runtime.h"
#include "platform/process_runner.h"
#include "platform/tool_sandbox.h"
#include "support/text.h"

namespace kelvarin {

namespace fs = std::filesystem;

namespace {

// A private working folder (0700) holding the draft; removed with everything in it when the run
// returns, whatever its outcome.
class TestFolder {
 public:
  ~TestFolder() {
    if (!dir_.empty()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }
  Result<void> create(const std::string& code) {
    // Inside the private runtime folder (owned by us), never a shared temporary folder.
    auto runtime = ensure_runtime_directory();
    if (!runtime) return fail(runtime.error());
    std::string name = (*runtime / "tool-test-XXXXXX").string();
    if (!::mkdtemp(name.data())) return fail(fmt::format("{}: {}", name, std::strerror(errno)));
    // Resolved, so that the path the sealed run sees is the one bound into it.
    std::error_code ec;
    dir_ = fs::canonical(name, ec);
    if (ec) dir_ = name;
    script_ = (dir_ / "draft.py").string();
    const int fd = ::open(script_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("{}: {}", script_, std::strerror(errno)));
    size_t written = 0;
    while (written < code.size()) {
      const ssize_t n = ::write(fd, code.data() + written, code.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = errno;
        ::close(fd);
        return fail(fmt::format("{}: {}", script_, std::strerror(err)));
      }
      written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail(fmt::format("{}: {}", script_, std::strerror(errno)));
    return {};
  }
  const fs::path& dir() const { return dir_; }
  const std::string& script() const { return script_; }

 private:
  fs::path dir_;
  std::string script_;
};

// What the draft sees of the environment: enough for the interpreter to run, nothing of ours
// (no model address, no settings overrides, no tokens).
std::vector<std::pair<std::string, std::string>> test_environment(const fs::path& dir) {
  auto ours = [](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::string(v && *v ? v : fallback);
  };
  return {{"PATH", ours("PATH", "/usr/local/bin:/usr/bin:/bin")},
          {"HOME", ours("HOME", "/")},
          {"LANG", ours("LANG", "C.UTF-8")},
          {"TMPDIR", dir.string()}};
}

// What a sealed run must not see: the program's folder (its database and files) and the private
// folder of the runtime (staged tools, screenshots, other runs).
std::vector<std::string> hidden_from_runs() {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) out.push_back(cwd.string());
  const fs::path own = private_temp_dir();
  if (!own.empty()) {
    const fs::path resolved = fs::weakly_canonical(own, ec);
    out.push_back(ec ? own.string() : resolved.string());
  }
  return out;
}

// The tasks (processes and threads) of the user that runs us: the kernel counts a process cap
// against all of them, so the cap is this many and the run's own share.
uint64_t user_tasks() {
  uint64_t tasks = 0;
  std::error_code ec;
  const std::string uid = std::to_string(::getuid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool ours = false;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) {
        const auto ids = text::split_whitespace(line.substr(4));
        ours = !ids.empty() && ids[0] == uid;
      }
      if (ours && line.rfind("Threads:", 0) == 0) tasks += text::parse_i64(text::trim(line.substr(8))).value_or(1);
    }
  }
  return tasks;
}

// The command under caps that its code cannot lift (soft and hard alike): memory for each process,
// and the number of processes. The kernel does not hold root to a process cap.
std::vector<std::string> capped(std::vector<std::string> command) {
  const std::string memory = std::to_string(kToolTestMemoryCap);
  const std::string processes = std::to_string(user_tasks() + kToolTestProcessCap);
  std::vector<std::string> argv = {"prlimit", "--as=" + memory + ":" + memory, "--nproc=" + processes + ":" + processes,
                                   "--"};
  argv.insert(argv.end(), std::make_move_iterator(command.begin()), std::make_move_iterator(command.end()));
  return argv;
}

std::string with_cut_note(std::string text, bool cut) {
  if (cut) text += fmt::format("\n[output cut at {} bytes]", kToolTestOutputCap);
  return text;
}

}  // namespace

std::string unsealed_note(const std::string& why) {
  return "⚠️ This test ran without its sandbox (" + why + "): it could read and change what you can.\n";
}

uint64_t tool_test_timeout_ms() {
  const char* raw = std::getenv(kToolTestTimeoutVariable);
  const auto value = raw ? text::parse_i64(raw) : std::nullopt;
  if (!value || *value < 0) return static_cast<uint64_t>(kDefaultToolTestTimeout.count());
  return static_cast<uint64_t>(*value);
}

Result<std::string> run_tool_test(const std::string& language, const std::string& code,
                                  const std::optional<std::string>& input) {
  if (tool_runner(text::to_lower(text::trim(language))) != ToolRunner::Python) {
    return "Native tool logic for language '" + language +
           "' is registered. Use the built-in runtime path to exercise real native tools.";
  }
  TestFolder folder;
  if (auto r = folder.create(code); !r) return fail(r.error());
  auto python = python_interpreter_or_error();
  if (!python) return fail(python.error());

  const uint64_t limit = tool_test_timeout_ms();
  const auto timed_out = [&] { return fail(fmt::format("Tool test timed out after {} ms", limit)); };
  // A limit of zero has passed before the child could start.
  if (limit == 0) return timed_out();

  std::vector<std::string> command = *python;
  command.push_back(folder.script());
  if (input) {
    for (auto& word : text::split_whitespace(*input)) command.push_back(std::move(word));
  }
  ProcessOptions run;
  const std::optional<std::string> bwrap = find_executable("bwrap");
  const std::optional<std::string> unsealed = seal_unavailable(bwrap, std::chrono::seconds(5));
  // Inside the seal programs are looked up by their full paths, outside of any hidden folder.
  if (auto program = find_executable(command.front())) command.front() = *program;
  const std::optional<std::string> prlimit = find_executable("prlimit");
  if (!prlimit) return fail("cannot cap the tool test's memory and processes: prlimit (util-linux) is not installed");
  command = capped(std::move(command));
  command.front() = *prlimit;
  if (unsealed) {
    run.argv = std::move(command);
  } else {
    run.argv = sealed_command({*bwrap, folder.dir().string(), hidden_from_runs()}, command);
  }
  // Far beyond any useful limit, and small enough that the deadline cannot overflow.
  constexpr uint64_t kLongest = 30ull * 24 * 3600 * 1000;
  run.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::min(limit, kLongest)));
  // Its own folder as working directory: a relative path never reaches the program's files.
  run.cwd = folder.dir().string();
  run.env = test_environment(folder.dir());
  run.inherit_env = false;
  run.max_output_bytes = kToolTestOutputCap;
  auto done = run_process(run);
  if (!done) return fail(done.error());
  if (done->timed_out) return timed_out();

  std::string out;
  if (!done->stdout_text.empty()) out = with_cut_note(text::sanitize_utf8(done->stdout_text), done->stdout_truncated);
  if (!done->stderr_text.empty()) {
    if (!out.empty()) out += "\n";
    out += "--- Error Output ---\n" + with_cut_note(text::sanitize_utf8(done->stderr_text), done->stderr_truncated);
  }
  if (out.empty()) out = "Executed with no output.";
  if (unsealed) out = unsealed_note(*unsealed) + out;
  return out;
}

}  // namespace kelvarin
