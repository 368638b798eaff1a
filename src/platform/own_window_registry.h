#pragma once
// The top-level windows the window face made, by X window id: desktop actions pass them over as
// Kelvarin's own, whatever process the window manager says owns them.
#include <string>

namespace kelvarin {

//! Records one of our windows; safe from any thread.
void register_own_window(unsigned long xid);
//! Forgets one (a window that is gone: its id may be given to another client's window).
void unregister_own_window(unsigned long xid);
//! The recorded ids as decimal text joined by commas; empty when there are none.
std::string own_window_ids();

}  // namespace kelvarin
