#pragma once
// The window face: database start-up and the local server, then either the native window or,
// with --serve, the server alone for a browser of the user's own.
#include <string>
#include <vector>

namespace kelvarin {

//! Returns the process exit status.
int run_window_face(const std::vector<std::string>& args, bool open_window);

}  // namespace kelvarin
