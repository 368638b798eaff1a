/*
 * Turns a draft's test run into a pass or fail verdict with the texts to show for it. Running,
 * judging and storing are separate steps, so a finished run can be judged without a database.
 */
#include "engine/tools/tool_test_verdict.h"

#include "backend/tools.h"
#include "engine/tools/tool_test_run.h"
#include "support/text.h"
#include "support/log_failure.h"

namespace kelvarin {

// The match is a case-sensitive substring search over the run's whole text, error output and
// notices included. An expectation of " 42\n" is trimmed to 42 and passes on "total 142".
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

ToolTestVerdict run_tool_test_case(const DbHandle& db, const std::string& language, const std::string& code,
                                   const std::string& input, const std::string& expected,
                                   std::optional<int64_t> test_case_id) {
  // Empty input becomes no input at all; otherwise the text is later split at whitespace into
  // arguments.
  const std::optional<std::string> words = input.empty() ? std::nullopt : std::optional(input);
  ToolTestVerdict verdict = judge_tool_test(run_tool_test(language, code, words), expected);
  // The verdict is the answer; a result that could not be kept only leaves the case's last one.
  if (test_case_id)
    log::if_failed("the tool test's result could not be stored",
                   record_tool_test_result(db, *test_case_id, verdict.status, verdict.shown));
  return verdict;
}

}  // namespace kelvarin
