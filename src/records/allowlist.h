#pragma once
// The computer allowlist as stored and matched: its entries, the name rule and whether a new list
// lets more through than the stored one. A name (a window title, a process name) passes when it
// contains an entry, case folded: notepad.exe and "Untitled - Notepad" pass for Notepad. A program
// to launch passes only as the program an entry names (the tool resolves that, by PATH and links).
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::allowlist {

//! The entries of a stored list: one a line, trimmed, blank lines left out; commas separate nothing.
std::vector<std::string> entries(std::string_view stored);

//! True when the lower-cased target contains some entry, lower-cased.
bool matches_allowlist(const std::vector<std::string>& entries, std::string_view lowered_target);

//! True when the list `value` lets some target through that the list `stored` refuses. A new entry
//! is covered only by the same entry: a longer name that holds a stored one passes as a name, but
//! launches another program.
bool lets_more_through(std::string_view stored, std::string_view value);

}  // namespace kelvarin::allowlist
