#pragma once
// A chart file named by a reply ("---CHART_ASSET---" and a path), read for the chart frame.
#include <string>
#include <string_view>

namespace kelvarin {

//! The document the chart frame shows: the file's UTF-8 text, or a small red paragraph saying
//! why it could not be read. Only files inside the program's own folders (kelvarin_files, the
//! runtime artifacts folder) are read; a path may be plain, "file://" or "file:///", absolute or relative
//! to the working directory.
std::string read_chart_asset(std::string_view path);

}  // namespace kelvarin
