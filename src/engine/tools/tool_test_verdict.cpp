#include "engine/tools/tool_test_verdict.h"

#include "support/text.h"

namespace kelvarin {

ToolTestVerdict judge_tool_test(const Result<std::string>& run, const std::string& expected) {
  if (!run) return {"fail", "Test Error: " + run.error().message(), "Tool test failed."};
  const std::string& output = *run;
  const std::string wanted = text::trim(expected);
  if (wanted.empty()) return {"pass", output, "Tool test completed."};
  if (output.find(wanted) != std::string::npos)
    return {"pass", "Expectation: PASS\nExpected substring found: " + wanted + "\n\n" + output,
            "Tool test passed expected match."};
  return {"fail", "Expectation: FAIL\nMissing expected substring: " + wanted + "\n\n" + output,
          "Tool test failed expected match."};
}

}  // namespace kelvarin
