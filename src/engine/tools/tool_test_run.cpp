#include "engine/tools/tool_test_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "engine/tools/tool_executor.h"
#include "engine/utils/tool_runtime.h"
#include "platform/process_runner.h"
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
    dir_ = name;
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

std::string with_cut_note(std::string text, bool cut) {
  if (cut) text += fmt::format("\n[output cut at {} bytes]", kToolTestOutputCap);
  return text;
}

}  // namespace

uint64_t tool_test_timeout_ms() {
  const char* raw = std::getenv(kToolTestTimeoutVariable);
  const uint64_t fallback = static_cast<uint64_t>(kDefaultToolTestTimeout.count());
  if (!raw) return fallback;
  std::string_view digits = raw;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return fallback;
    value = value * 10 + digit;
  }
  return value;
}

Result<std::string> run_tool_test(const std::string& language, const std::string& code,
                                  const std::optional<std::string>& input) {
  if (text::to_lower(text::trim(language)) != "python") {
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

  ProcessOptions run;
  run.argv = *python;
  run.argv.push_back(folder.script());
  if (input) {
    for (auto& word : text::split_whitespace(*input)) run.argv.push_back(std::move(word));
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
  return out;
}

}  // namespace kelvarin
