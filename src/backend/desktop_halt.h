#pragma once
// The operator's Pause and Emergency Stop as the desktop input reads them: a file beside the
// database that stands from the press until the session runs again. The desktop helper looks at
// it before every key and pointer event it sends, so a hold takes effect at the next event, not
// at the next poll of the session's state.
#include <string>

namespace kelvarin {

//! Raises the hold; written before the session's state, so nothing waits on the database.
void raise_desktop_halt();
//! Ends the hold (the session was started, resumed or reset).
void clear_desktop_halt();
//! True while the hold stands.
bool desktop_halted();
//! The hold file's absolute path, for the desktop helper.
std::string desktop_halt_path();

}  // namespace kelvarin
