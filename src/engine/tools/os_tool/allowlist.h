#pragma once
// The computer allowlist's one match rule. A name (a window title, a program name, an app the
// user typed) passes when it contains an entry, case folded: notepad.exe and "Untitled - Notepad"
// pass for Notepad. A path is not its folders: a path to a program or a file passes only by the
// file name it comes to after its links are followed, so /tmp/gedit/run.sh is run.sh, and a link
// named gedit that points at /bin/sh is the shell.
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::os_tool {

//! True when the lower-cased target contains some entry, lower-cased.
bool matches_allowlist(const std::vector<std::string>& entries, std::string_view lowered_target);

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

}  // namespace kelvarin::os_tool
