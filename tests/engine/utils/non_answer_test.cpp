// What is no answer at all: a call in any of the forms models write, its chat-template markup,
// or a whole response body of the model server; and what stays an answer although it is JSON.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/real_replies.h"
#include "engine/utils/non_answer.h"

using namespace kelvarin;
using namespace kelvarin::testing;

// Classifies whole reply texts with non_answer and compares the kind, where an empty optional
// means the text stands as an answer. The rows come in two runs, non-answers first and then mostly
// answers, with a few calls among them that sit close to the border. A call is still found behind
// prose or inside a fence, but not once another JSON value comes first. An envelope counts only
// when it is not quoted in prose, and it takes precedence over a tool call it carries.
TEST(NonAnswer, Shapes) {
  // chat-tools.response.json: the server's body when the model used its tool-call channel.
  const std::string tool_calls_body =
      R"({"model":"llama3.2","created_at":"2025-07-07T20:32:53.844124Z","message":{"role":"assistant",)"
      R"("content":"","tool_calls":[{"function":{"name":"get_weather","arguments":{"city":"Tokyo"}}}]},)"
      R"("done_reason":"stop","done":true})";
  // The third name has no initializer, so it is an empty optional: the expected value for text
  // that is a real answer.
  const std::optional<NonAnswer> call = NonAnswer::ToolCall, envelope = NonAnswer::ApiEnvelope, answer;
  const struct {
    const char* name;
    // An owning string, because several rows are built by fmt::format and a pointer into such a
    // temporary would dangle by the time the loop runs.
    std::string text;
    // Near misses fix the border: a name alone is no call, but a name with parameters is. A tool
    // key beside status and summary is a result, while a list item with just a tool key is still a
    // call.
    std::optional<NonAnswer> kind;
  } cases[] = {
      {"our call form", R"({"tool":"audit_mark","input":{}})", call},
      {"function-call form", kCallInContent, call},
      {"parameters instead of arguments", R"({"name":"audit_mark","parameters":{}})", call},
      {"a tool_calls message", R"({"role":"assistant","content":"","tool_calls":[{"function":{"name":"x"}}]})", call},
      {"a list of calls", R"([{"name":"a","arguments":{}},{"tool":"b"}])", call},
      {"fenced call", "```json\n{\"tool\":\"audit_mark\",\"input\":{}}\n```", call},
      {"call twice", fmt::format("{}\n{}", kCallInContent, kCallInContent), call},
      {"markup", kCallInMarkup, call},
      {"markup twice, the second cut off", fmt::format("{}\n<function_call>{{\"name\":", kCallInMarkup), call},
      {"chat body", kApiEnvelope, envelope},
      {"chat body with a tool call", tool_calls_body, envelope},
      {"chatcmpl body", kChatCompletionEnvelope, envelope},
      {"generate body", R"({"model":"qwen3:4b","response":"Hi","done":true})", envelope},
      // answers
      {"prose", "High tide is at 14:05.", answer},
      {"JSON that was asked for", R"({"station":"Brest","high_tide":"14:05"})", answer},
      {"a result that names its tool", R"({"status":"completed","summary":"Marked.","tool":"audit_mark"})", answer},
      {"a name without arguments", R"({"name":"Brest"})", answer},
      {"words after the markup", fmt::format("{}\nI marked it.", kCallInMarkup), call},
      {"prose around a fenced call", fmt::format("Let me look.\n```json\n{}\n```\nDone soon.", kCallInContent), call},
      {"a two-backtick fence", fmt::format("``json\n{}\n``", kCallInContent), call},
      {"a call after a line of thinking", fmt::format("The user wants the ruling, so I search.\n{}", kCallInContent),
       call},
      {"an envelope quoted in prose", fmt::format("The server sent {}", kApiEnvelope), answer},
      {"JSON first, a call after it", fmt::format(R"({{"station":"Brest"}} then {})", kCallInContent), answer},
      {"markup quoted in prose", "Write <tool_call> to call a tool.", answer},
      {"braces in prose", "Use {curly} braces, then [square] ones.", answer},
      {"an empty list", "[]", answer},
      {"blank", " \n", answer},
  };
  // Two empty optionals compare equal, and an empty one never equals a kind, so one check covers
  // both answers and non-answers.
  for (const auto& c : cases) EXPECT_EQ(non_answer(c.text), c.kind) << c.name;
}
