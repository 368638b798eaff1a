#pragma once
// Owns the GError a GLib call may set, so that every return path frees it.
#include <glib.h>

#include <optional>
#include <string>

#include "support/text.h"

namespace kelvarin::desktop {

struct GErrorGuard {
  GError* error = nullptr;
  ~GErrorGuard() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  bool failed() const { return error != nullptr; }
};

//! The text a GLib call returned, freed here; nothing when the call failed or returned none.
inline std::optional<std::string> owned_text(gchar* s, const GErrorGuard& err) {
  if (err.failed() || !s) {
    if (s) g_free(s);
    return std::nullopt;
  }
  std::string out = text::sanitize_utf8(s);
  g_free(s);
  return out;
}

}  // namespace kelvarin::desktop
