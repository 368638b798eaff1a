#pragma once
// The native window: GTK 3 with a WebKitGTK view of the local server, undecorated (the page draws
// its own title bar and sends its operations through the "kelvarin" script message handler).
// Built as the shared module kelvarin-window.so, which the window face loads: runs without a
// window never load GTK and WebKit.
#include "support/module_loader.h"

namespace kelvarin {
inline constexpr const char* kWindowModule = "kelvarin-window.so";
}  // namespace kelvarin

extern "C" {
//! Initialises GTK; false when no display can be opened. Called only by the window face, while no
//! other thread reads the environment (it sets variables for GTK and WebKit).
KELVARIN_MODULE_EXPORT bool kelvarin_window_available();
//! Names the function told the X id of each top-level window the module shows (nothing happens
//! without X), before `kelvarin_run_window`.
KELVARIN_MODULE_EXPORT void kelvarin_window_on_shown(void (*shown)(unsigned long xid));
//! Names the function that says whether key presses must not reach the window now (the agent's
//! own keys are going out, and may have lost their way to it), before `kelvarin_run_window`.
KELVARIN_MODULE_EXPORT void kelvarin_window_on_key(bool (*keys_refused)());
//! Opens the window titled "Kelvarin" on `entry_url` and runs the event loop until it closes.
//! Navigation is kept inside `origin`. `no_sandbox` says why the web process cannot run in its
//! sandbox here (null: it can). Returns the exit status.
KELVARIN_MODULE_EXPORT int kelvarin_run_window(const char* entry_url, const char* origin, const char* no_sandbox);
}
