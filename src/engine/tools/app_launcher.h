#pragma once
// app_launcher: starts an application, document or address and answers without waiting for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tools/tool_error.h"
#include "support/json.h"

namespace kelvarin {

//! The argument vector that starts `app`: the Exec line of a desktop entry whose id or name is
//! `app`, else the executable of that name (or path), else xdg-open with `app` as one argument
//! when `app` is an address or an existing file; nothing when none of these names it.
//! Never a shell: the app text stays one argument or the program itself.
std::optional<std::vector<std::string>> launch_command(std::string_view app);

//! Splits a desktop entry's Exec value into words and drops its field codes (%f, %U, ...).
std::vector<std::string> desktop_exec_argv(std::string_view exec);

//! Answers "Launched '<app>'." once the program has started; it is not waited for. Fails when
//! nothing would start: no such application, document or address.
ToolResult<std::string> app_launcher(const Json& input);

}  // namespace kelvarin
