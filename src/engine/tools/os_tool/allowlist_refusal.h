#pragma once
// The computer allowlist's refusals of programs and windows, in words, and how windows are named in them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tools/os_tool/acting_window.h"

namespace kelvarin::os_tool {

//! The refusal of a target (a program, a window) the computer allowlist does not name, with why
//! when there is more to say (the program it would run, the programs the entries mean).
std::string allowlist_refusal(std::string_view target, std::string_view why = {});
//! True when a tool error's details are that refusal (the tool's own, for a control found only in
//! windows the allowlist leaves out).
bool is_allowlist_refusal(std::string_view details);
//! How a window is named in a refusal: `Title (process)`, or the title alone.
std::string window_label(const DesktopWindow& window);
//! True when some entry is contained, case folded, in the window's title or its program.
bool window_allowed(const std::vector<std::string>& allowlist, const DesktopWindow& window);
//! What the allowlist refuses in a lookup: the window's label, or why there is none; nothing
//! when the window is allowed.
std::optional<std::string> refused_window(const std::vector<std::string>& allowlist, const WindowLookup& lookup);

}  // namespace kelvarin::os_tool
