#pragma once
// The native window: GTK 3 with a WebKitGTK view of the local server, undecorated (the page draws
// its own title bar and sends its operations through the "kelvarin" script message handler).
#include <string>

namespace kelvarin {

//! Initialises GTK; false when no display can be opened. Called only by the window face.
bool window_available();
//! Opens the window titled "Kelvarin" on `entry_url` and runs the event loop until it closes.
//! Navigation is kept inside `origin`. Returns the exit status.
int run_window(const std::string& entry_url, const std::string& origin);

}  // namespace kelvarin
