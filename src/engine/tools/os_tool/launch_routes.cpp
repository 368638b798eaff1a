// Routes that preview and open files, launch applications, open links and wait.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/tools/os_tool/desktop_helper.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/routes.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

constexpr const char* kTool = "os_tool";

tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

// The helper's `command` on the one target the action names, or the failure saying it names none.
Answer on_target(const Json& input, const char* action, const char* command, const char* missing,
                 std::stop_token stop) {
  // The target comes from a target key or from the request text after the action's verb: for
  // read_file, "read notes.txt" runs the helper with read-file and notes.txt. It is passed as an
  // argument of its own, so spaces in a path do not split it here.
  auto target = target_arg(input, action);
  if (!target) return failed(missing);
  return run_desktop_helper({command, *target}, kTool, std::move(stop));
}

}  // namespace

Answer read_file_route(const Json& input, std::stop_token stop) {
  return on_target(input, "read_file", "read-file", "Read file action requires a target path.", std::move(stop));
}

Answer open_file_route(const Json& input, std::stop_token stop) {
  return on_target(input, "open_file", "open-file", "Open file action requires a target path.", std::move(stop));
}

Answer launch_route(const Json& input, std::stop_token stop) {
  return on_target(input, "launch", "launch", "Launch action requires an app or command.", std::move(stop));
}

Answer open_url_route(const Json& input, std::stop_token stop) {
  auto url = target_arg(input, "open_url");
  if (!url) return failed("Open URL action requires a target URL.");
  // The scheme has to be written out: a bare host name or another scheme is refused before the
  // helper is started.
  if (!text::starts_with(*url, "http://") && !text::starts_with(*url, "https://")) {
    return failed("Open URL only supports full http:// or https:// links.");
  }
  return run_desktop_helper({"open-url", *url}, kTool, std::move(stop));
}

Answer wait_route(const Json& input, std::stop_token stop) {
  int64_t ms = 1000;
  // The given time is held between 0 and 30000 ms: 45000 waits 30000 and -5 does not wait. The
  // answer reports the time after this limit.
  if (auto given = integer_arg(input, {"milliseconds", "ms", "duration_ms", "duration"}))
    ms = std::clamp<int64_t>(*given, 0, 30000);
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // Nothing notifies this local condition variable and the predicate stays false, so only the
  // timeout or a stop request ends the wait; a spurious wake-up goes back to waiting. The _any
  // variant is needed because it is the one whose wait takes a stop token.
  cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  // The wait returns false for a timeout and for a stop alike, so the token is asked which it was.
  if (stop.stop_requested()) return failed("cancelled");
  return to_compact(Json{{"action", "wait"}, {"duration_ms", ms}, {"ok", true}});
}

}  // namespace kelvarin::os_tool
