#include "engine/orchestrator/dispatcher/tool_run.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/tools/tool_executor.h"

namespace kelvarin::dispatcher {

namespace {

// Longest time a stopped tool gets to wind down before its thread is left to finish alone.
constexpr auto kStopGrace = std::chrono::seconds(10);
// Time-outs beyond this are treated as no limit (the deadline would not be representable).
constexpr uint64_t kNoLimitAbove = uint64_t{1} << 40;

struct Shared {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  ToolResult<std::string> result = std::string();
};

}  // namespace

ToolExecutor default_tool_executor() {
  return [](const Tool& tool, const Json& input, std::stop_token stop) -> ToolResult<std::string> {
    ToolCallOptions options;
    options.stop = std::move(stop);
    return execute_tool(tool, input, options);
  };
}

ToolRunOutcome run_tool_call(const ToolExecutor& executor, const Tool& tool, const Json& input,
                             std::optional<uint64_t> timeout_ms, std::stop_token stop) {
  auto shared = std::make_shared<Shared>();
  std::stop_source run_stop;
  // The thread owns copies of everything it reads, so it may outlive this call.
  std::jthread worker([shared, executor, tool, input, token = run_stop.get_token()]() mutable {
    // note: an exception must not leave the tool's thread; it ends this call as a failed run
    ToolResult<std::string> r = std::string();
    try {
      r = executor(tool, input, token);
    } catch (const std::exception& e) {
      r = tool_fail(ToolError::execution_failed(tool.name, std::string("internal error: ") + e.what()));
    } catch (...) {
      r = tool_fail(ToolError::execution_failed(tool.name, "internal error"));
    }
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(r);
    shared->done = true;
    shared->done_cv.notify_all();
  });
  // An outside stop (the run was cancelled) stops the tool as well.
  std::stop_callback forward(stop, [&run_stop, shared] {
    run_stop.request_stop();
    std::lock_guard lock(shared->mutex);
    shared->done_cv.notify_all();
  });

  std::unique_lock lock(shared->mutex);
  const bool limited = timeout_ms && *timeout_ms <= kNoLimitAbove;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? *timeout_ms : 0);
  auto finished = [&] { return shared->done || stop.stop_requested(); };
  bool in_time =
      limited ? shared->done_cv.wait_until(lock, deadline, finished) : (shared->done_cv.wait(lock, finished), true);
  if (in_time && shared->done) {
    ToolRunOutcome out{std::move(shared->result), false};
    lock.unlock();
    worker.join();
    return out;
  }
  // Time-out or cancellation: stop the run and give it a moment to end (its child is killed).
  run_stop.request_stop();
  const bool ended = shared->done_cv.wait_for(lock, kStopGrace, [&] { return shared->done; });
  lock.unlock();
  if (ended)
    worker.join();
  else
    worker.detach();
  ToolRunOutcome out;
  out.timed_out = true;
  out.result = tool_fail(ToolError::timed_out(tool.name, limited ? *timeout_ms : 0));
  return out;
}

}  // namespace kelvarin::dispatcher
