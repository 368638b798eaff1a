#pragma once
// Which face the program shows, chosen by the first argument alone, and the launch line.
#include <string>
#include <vector>

namespace kelvarin {

enum class Face { kWindow, kCommandLine };

//! `args` are the process arguments, program path first. No argument: the window; "--info", the
//! empty text or any text not beginning with "-": the command line; any other "-..." the window.
Face choose_face(const std::vector<std::string>& args);
//! "📍 Kelvarin launched with args: " and the arguments in debug-list form (no line break).
std::string launch_line(const std::vector<std::string>& args);

}  // namespace kelvarin
