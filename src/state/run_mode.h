#pragma once
// The choice of face by the first argument, and the launch line.
#include <string>
#include <vector>

namespace kelvarin {

enum class Face {
  kWindow,       //!< the desktop window
  kServeOnly,    //!< the window face without the window: the server for a browser of the user's own
  kCommandLine,  //!< one run of the command-line shell
};

//! The flag that runs the window face's server without opening the window.
inline constexpr const char* kServeFlag = "--serve";

//! No argument or a first argument starting with "-" (but "--info") opens the window; anything
//! else runs the command line. `args` hold the program path first.
Face choose_face(const std::vector<std::string>& args);

//! `args` as a debug list: ["a", "b\\c"] with backslashes and double quotes escaped.
std::string debug_list(const std::vector<std::string>& args);

}  // namespace kelvarin
