// One tool call on its own thread: its result comes back, a time-out or an outside stop stops the
// run, and an exception thrown by the tool ends the call as a failure instead of the program.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "engine/orchestrator/dispatcher/tool_run.h"

using namespace kelvarin;
using kelvarin::dispatcher::run_tool_call;
using kelvarin::dispatcher::ToolExecutor;

namespace {

Tool tool_named(std::string name) {
  Tool tool;
  tool.name = std::move(name);
  return tool;
}

// Waits for the stop request it is given, then reports whether it saw one.
const ToolExecutor kWaitsForStop = [](const Tool&, const Json&, std::stop_token stop) -> ToolResult<std::string> {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait(lock, stop, [] { return false; });
  return std::string("stopped");
};

}  // namespace

TEST(ToolRun, ReturnsTheToolsResult) {
  const ToolExecutor echo = [](const Tool& tool, const Json& input, std::stop_token) -> ToolResult<std::string> {
    return tool.name + ":" + input.value("input", "");
  };
  auto out = run_tool_call(echo, tool_named("echo"), Json{{"input", "hi"}}, 60000, {});
  EXPECT_FALSE(out.timed_out);
  ASSERT_TRUE(out.result);
  EXPECT_EQ(*out.result, "echo:hi");
}

TEST(ToolRun, AThrowingToolFailsTheCallOnly) {
  struct Case {
    const char* name;
    ToolExecutor executor;
    std::string message;
  };
  const Case cases[] = {
      {"std::exception",
       [](const Tool&, const Json&, std::stop_token) -> ToolResult<std::string> { throw std::runtime_error("boom"); },
       "Tool 'thrower' failed: internal error: boom"},
      {"other", [](const Tool&, const Json&, std::stop_token) -> ToolResult<std::string> { throw 42; },
       "Tool 'thrower' failed: internal error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run_tool_call(c.executor, tool_named("thrower"), Json::object(), 60000, {});
    EXPECT_FALSE(out.timed_out);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(tool_error_message(out.result.error()), c.message);
  }
}

TEST(ToolRun, TimeOutAndOutsideStopStopTheRun) {
  auto timed = run_tool_call(kWaitsForStop, tool_named("slow"), Json::object(), 50, {});
  EXPECT_TRUE(timed.timed_out);
  ASSERT_FALSE(timed.result);
  EXPECT_EQ(tool_error_message(timed.result.error()), "Tool 'slow' timed out after 50 ms.");

  std::stop_source outside;
  outside.request_stop();
  auto stopped = run_tool_call(kWaitsForStop, tool_named("slow"), Json::object(), std::nullopt, outside.get_token());
  EXPECT_TRUE(stopped.timed_out);
  ASSERT_FALSE(stopped.result);
}
