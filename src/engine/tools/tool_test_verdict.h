#pragma once
// The verdict of a tool test run: the run's text judged against the substring the user expects.
#include <string>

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

}  // namespace kelvarin
