#pragma once
// The readable line of a desktop action that the user is asked to approve: the action the tool will
// take and its input (text, keys, position, program, path, address), read the way the tool reads it.
// Free text is quoted whole with its invisible characters and runs of spaces written out, so the
// line holds no markup and nothing the user cannot see; approval binds to exactly this line.
#include <string>

#include "support/json.h"

namespace kelvarin::os_tool {

//! What an os_tool call will do, e.g. `type_text "ls\n"`, `click at (1200, 20)`, `launch "gedit"`.
std::string describe_os_action(const Json& input);

}  // namespace kelvarin::os_tool
