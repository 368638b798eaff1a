#pragma once
// Owns the GError a GLib call may set, so that every return path frees it.
#include <glib.h>

namespace kelvarin::desktop {

struct GErrorGuard {
  GError* error = nullptr;
  ~GErrorGuard() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  bool failed() const { return error != nullptr; }
};

}  // namespace kelvarin::desktop
