#pragma once
// The computer allowlist as the desktop tools apply it. Names and window titles follow the name
// rule of records/allowlist.h. A program to launch passes only as the program an entry names: an
// entry that is a name means the file that name finds on PATH, an entry that is a full path means
// that file, links followed either way. A file of the same name elsewhere (a cloned repository,
// /tmp, a relative path) and a name that merely holds an entry are refused. Other paths (a file to
// read) pass by the file name their links lead to, never by the folders above it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/allowlist.h"

namespace kelvarin::os_tool {

using allowlist::matches_allowlist;

//! True when `target` names a place in the file system rather than a program by name or an
//! address: it holds a "/" and is no "scheme:" address.
bool names_a_path(std::string_view target);

//! What a target is tested as, and how the user is shown it.
struct AllowlistTarget {
  std::string tested;    //!< the name the rule reads: the target, or a path's resolved file name
  std::string shown;     //!< the target, and for a path whose links lead elsewhere, where they lead
  std::string leads_to;  //!< where a path's links lead, when that is another file; else empty
};
//! The target as the rule reads it; a path is resolved (links followed) now.
AllowlistTarget allowlist_target(std::string_view target);

//! True when the target passes the allowlist (a name by containment, a path by its file name).
bool target_allowed(const std::vector<std::string>& entries, std::string_view target);

//! The file a launch of `target` runs, links followed: a path is that file (a file:// address
//! too), a name the first executable of that name on PATH; nullopt when there is none.
std::optional<std::string> program_launched(std::string_view target);

//! The program an allowlist entry names, links followed: a full path is that file, a name the
//! first executable of that name on PATH's absolute folders; nullopt when there is none.
std::optional<std::string> program_named(std::string_view entry);

//! What refuses a launch of `target`: nullopt when it passes, else the reason, naming the program
//! it would run and the programs the entries it resembles mean.
std::optional<std::string> launch_refusal(const std::vector<std::string>& entries, std::string_view target);

}  // namespace kelvarin::os_tool
