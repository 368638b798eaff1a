#pragma once
// The verdict of a tool test run: the run's text judged against the substring the user expects,
// and kept on the test case it ran for.
#include <cstdint>
#include <optional>
#include <string>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

struct ToolTestVerdict {
  std::string status;       //!< "pass" or "fail"
  std::string shown;        //!< the text the test panel shows and a saved case keeps
  std::string status_text;  //!< the page's status line
};

//! Judges a run's text (or its failure) against `expected`, trimmed; a blank expectation passes
//! any text, a failed run always fails.
ToolTestVerdict judge_tool_test(const Result<std::string>& run, const std::string& expected);

//! Runs the draft with `input` as its arguments (none when empty), judges it and, for a saved case,
//! records the verdict on it. The verdict is the answer even when it cannot be kept on the case.
ToolTestVerdict run_tool_test_case(const DbHandle& db, const std::string& language, const std::string& code,
                                   const std::string& input, const std::string& expected,
                                   std::optional<int64_t> test_case_id);

}  // namespace kelvarin
