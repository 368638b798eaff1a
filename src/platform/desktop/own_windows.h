#pragma once
// Kelvarin's own windows, which no desktop action may touch: those of the program that runs this
// helper (named by KELVARIN_OWN_PID, set by the engine for every run) and of WebKit's processes
// under it (its web process). Programs it launched for the user, and tools' scripts, are not its
// windows. Windows are known by their owning process (_NET_WM_PID) and by the ids the program
// lists in KELVARIN_OWN_WINDOWS, never by title.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/x11_display.h"
#include "support/json.h"

namespace kelvarin::desktop {

//! The program's process id from the environment; none when the helper runs alone.
std::optional<int> own_pid();
//! True when `pid` is the program or one of WebKit's processes under it.
bool is_own_process(int pid);
//! True when the window belongs to the program (by its process or its listed id).
bool is_own_window(const TopWindow& w);

//! Where an input action's events go, decided now.
//! keys: the focused window; while one of ours holds the focus, the window on top beneath ours
//! (the one the user came from). point: the window on top at (x, y) that is not ours.
//! Answers {"id","title","pid","process","how"} or {"none": reason}.
Json keys_destination(const XDisplay& display);
Json point_destination(const XDisplay& display, int x, int y);

//! Describes a window as the engine reads it: {"id","title","pid","process","own"}.
Json window_json(const std::optional<TopWindow>& window);

}  // namespace kelvarin::desktop
