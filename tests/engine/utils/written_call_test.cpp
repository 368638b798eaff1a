// The tool and input a model's text call names, in each form models write one.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/real_replies.h"
#include "engine/utils/written_call.h"
#include "support/json.h"

using namespace kelvarin;
using namespace kelvarin::testing;

// The tool and input a call names, in each form; the supervisor runs what this reads.
TEST(WrittenCall, ReadsTheCallsToolAndInput) {
  // In the rows where tool is nullopt no call may be found, and the loop goes on before it looks
  // at input, which those rows leave empty.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> tool;
    // The compact text shows the type that was read: arguments written as a JSON string stay a
    // string with its inner quotes escaped and are not parsed into an object, and a call without
    // any input reads as null, not as an empty object.
    const char* input;  // compact, as written
  } cases[] = {
      {"our form", R"({"tool":"audit_mark","input":{"note":"x"}})", "audit_mark", R"({"note":"x"})"},
      {"our form without input", R"({"tool":"os_tool"})", "os_tool", "null"},
      {"function-call form", kCallInContent, "LLM_Tool_RAG",
       R"({"term":"accidents, tribunal de Versailles","vector":"accidents tribunal Versailles jugements"})"},
      {"parameters", R"({"name":"search","parameters":{"q":"tide"}})", "search", R"({"q":"tide"})"},
      {"a function member", R"({"function":{"name":"get_weather","arguments":"{\"city\":\"Tokyo\"}"}})", "get_weather",
       R"("{\"city\":\"Tokyo\"}")"},
      {"a tool_calls list", R"({"tool_calls":[{"id":"1","function":{"name":"get_weather","arguments":{}}}]})",
       "get_weather", "{}"},
      {"a list of calls: the first", R"([{"name":"a","arguments":{}},{"tool":"b"}])", "a", "{}"},
      {"markup", kCallInMarkup, "audit_mark", R"({"note":"tide checked"})"},
      {"prose around a two-backtick fence", "Searching:\n``json\n{\"name\":\"search\",\"arguments\":{}}\n``", "search",
       "{}"},
      {"an answer object first", R"({"status":"completed","summary":"done"} {"tool":"x"})", std::nullopt, ""},
      {"a call nested in an answer", R"(Done: {"status":"completed","evidence":[{"tool":"x"}]})", std::nullopt, ""},
      {"cut-off markup names no tool", "<function_call>{\"name\":", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = read_written_call(c.text);
    // Guards the lines below: past the continue both optionals hold a value, so c.tool can be
    // read. Being an ASSERT, a mismatch ends the test there, and SCOPED_TRACE names the row.
    ASSERT_EQ(call.has_value(), c.tool.has_value());
    if (!call) continue;
    EXPECT_EQ(call->tool, *c.tool);
    EXPECT_EQ(to_compact(call->input), c.input);
  }
}
