// The verdict of a tool test run: a blank expectation passes any text, an expectation is matched
// trimmed and case-sensitively over the whole text, and a failed run fails with its outer message.
#include <gtest/gtest.h>

#include "engine/tools/tool_test_verdict.h"

namespace kelvarin {
namespace {

TEST(ToolTestVerdict, JudgesTheTextAgainstTheExpectation) {
  struct Case {
    const char* name;
    Result<std::string> run;
    std::string expected;
    ToolTestVerdict verdict;
  };
  const Case cases[] = {
      {"no expectation", std::string("hi\n"), "", {"pass", "hi\n", "Tool test completed."}},
      {"blank expectation", std::string("hi"), " \t ", {"pass", "hi", "Tool test completed."}},
      {"found, trimmed",
       std::string("total: 42\n"),
       "  42 ",
       {"pass", "Expectation: PASS\nExpected substring found: 42\n\ntotal: 42\n", "Tool test passed expected match."}},
      {"case matters",
       std::string("OK"),
       "ok",
       {"fail", "Expectation: FAIL\nMissing expected substring: ok\n\nOK", "Tool test failed expected match."}},
      {"found in the error section",
       std::string("--- Error Output ---\nValueError: x"),
       "ValueError",
       {"pass", "Expectation: PASS\nExpected substring found: ValueError\n\n--- Error Output ---\nValueError: x",
        "Tool test passed expected match."}},
      {"failed run, outer message only",
       fail(Error("inner").with_context("Tool test timed out after 5 ms")),
       "x",
       {"fail", "Test Error: Tool test timed out after 5 ms", "Tool test failed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolTestVerdict v = judge_tool_test(c.run, c.expected);
    EXPECT_EQ(v.status, c.verdict.status);
    EXPECT_EQ(v.shown, c.verdict.shown);
    EXPECT_EQ(v.status_text, c.verdict.status_text);
  }
}

}  // namespace
}  // namespace kelvarin
