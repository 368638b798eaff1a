#include "engine/tools/tool_test_run.h"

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

// The draft code's file; removed when the run returns, whatever its outcome.
class TempScript {
 public:
  ~TempScript() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  Result<void> create(const std::string& code) {
    // The private runtime folder (0700, owned by us), never a shared temporary folder.
    auto dir = ensure_runtime_directory();
    if (!dir) return fail(dir.error());
    std::string name = (*dir / "tool-test-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(fmt::format("{}: {}", name, std::strerror(errno)));
    path_ = name;
    size_t written = 0;
    while (written < code.size()) {
      const ssize_t n = ::write(fd, code.data() + written, code.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = errno;
        ::close(fd);
        return fail(fmt::format("{}: {}", name, std::strerror(err)));
      }
      written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail(fmt::format("{}: {}", name, std::strerror(errno)));
    return {};
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
  TempScript script;
  if (auto r = script.create(code); !r) return fail(r.error());
  auto python = python_interpreter_or_error();
  if (!python) return fail(python.error());

  const uint64_t limit = tool_test_timeout_ms();
  const auto timed_out = [&] { return fail(fmt::format("Tool test timed out after {} ms", limit)); };
  // A limit of zero has passed before the child could start.
  if (limit == 0) return timed_out();

  ProcessOptions run;
  run.argv = *python;
  run.argv.push_back(script.path());
  if (input) {
    for (auto& word : text::split_whitespace(*input)) run.argv.push_back(std::move(word));
  }
  // Far beyond any useful limit, and small enough that the deadline cannot overflow.
  constexpr uint64_t kLongest = 30ull * 24 * 3600 * 1000;
  run.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::min(limit, kLongest)));
  auto done = run_process(run);
  if (!done) return fail(done.error());
  if (done->timed_out) return timed_out();

  std::string out;
  if (!done->stdout_text.empty()) out = text::sanitize_utf8(done->stdout_text);
  if (!done->stderr_text.empty()) {
    if (!out.empty()) out += "\n";
    out += "--- Error Output ---\n" + text::sanitize_utf8(done->stderr_text);
  }
  if (out.empty()) out = "Executed with no output.";
  return out;
}

}  // namespace kelvarin
