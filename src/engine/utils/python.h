#pragma once
// Which command starts a working Python 3 interpreter for the script tools.
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

//! KELVARIN_PYTHON (trimmed, taken whole), then python, py -3, py, python3: the first whose
//! "--version" exits with 0, without that argument. Nothing when none works. Never cached.
std::optional<std::vector<std::string>> find_python();
//! The candidates in the order they are tried.
std::vector<std::vector<std::string>> python_candidates();

}  // namespace kelvarin
