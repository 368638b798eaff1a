// Tool error texts and the readers that unwrap a model's tool arguments.
#include <gtest/gtest.h>

#include "engine/tools/tool_error.h"

using namespace kelvarin;

// Every case pairs an error built by its factory with the full text made from it. An empty detail
// leaves the "failed: " prefix with its trailing space.
TEST(ToolError, Messages) {
  const std::pair<ToolError, std::string> cases[] = {
      {ToolError::missing_executable("t"), "No executable path could be resolved for tool 't'."},
      {ToolError::missing_python("No working Python interpreter found. Set KELVARIN_PYTHON or install Python 3."),
       "Python runtime unavailable: No working Python interpreter found. Set KELVARIN_PYTHON or install Python 3."},
      {ToolError::invalid_chart_request("bad"), "Invalid chart request format: bad"},
      {ToolError::unsupported_language("cobol"), "Unsupported tool language: cobol"},
      {ToolError::native_not_implemented("x"), "Native tool 'x' is not implemented in this build."},
      {ToolError::execution_failed("x", ""), "Tool 'x' failed: "},
      {ToolError::timed_out("x", 45000), "Tool 'x' timed out after 45000 ms."},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(tool_error_message(e), text);
}

// A string under "input" is parsed as JSON, and a successful parse replaces the whole object: "42"
// becomes the number 42. "notepad" does not parse, so the object stays. An object under "input"
// also takes over, dropping siblings such as "x", while the number 7 stays in place as the string
// "7".
TEST(ToolInput, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"input":"{\"a\":1}"})", R"({"a":1})"},
      {R"({"input":"notepad"})", R"({"input":"notepad"})"},
      {R"({"input":"42"})", "42"},
      {R"({"input":7})", R"({"input":"7"})"},
      {R"({"x":1,"input":{"b":2}})", R"({"b":2})"},
      {R"({"app":"x"})", R"({"app":"x"})"},
      {R"("plain")", R"("plain")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_compact(normalize_tool_input(Json::parse(in))), out) << in;
}

// The order of the key list decides, not that of the object: the blank "image" is passed over, and
// "path" wins before "url" and comes back trimmed.
TEST(ToolInput, FirstStringArgSkipsBlankAndNonText) {
  auto in = Json::parse(R"({"image":"   ","path":"  my file.png ","url":"u"})");
  EXPECT_EQ(first_string_arg(in, {"image", "path", "url", "input"}), "my file.png");
  EXPECT_EQ(first_string_arg(Json::parse(R"({"a":5})"), {"a"}), std::nullopt);
  EXPECT_EQ(first_string_arg(in, {}), std::nullopt);
}

// A non-text "query" is passed over in favour of "url". With no usable text the result falls back
// to compact JSON, which is why a bare string keeps its quotes and a null input reads "null".
TEST(ToolInput, PrimaryTextArg) {
  EXPECT_EQ(primary_text_arg(Json::parse(R"({"query":5,"url":"http://x"})")), "http://x");
  EXPECT_EQ(primary_text_arg(Json::parse(R"({"input":null})")), "null");
  EXPECT_EQ(primary_text_arg(Json::parse(R"({"b":1,"a":[2]})")), R"({"b":1,"a":[2]})");
  EXPECT_EQ(primary_text_arg(Json::parse(R"("t")")), R"("t")");
}
