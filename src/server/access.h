#pragma once
// Who may talk to the server: only pages of our own origin that carry this launch's cookie. The
// first address carries the token and sets the cookie once; the cookie holds a secret of its own.
// The window's origin is 127.0.0.1; a browser's is a host name of this launch under localhost,
// since a browser sends a cookie of 127.0.0.1 to every other service on that address.
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::server {

inline constexpr const char* kTokenCookie = "kelvarin_token";
//! The address that trades the token for the cookie, once: /auth?token=...
inline constexpr const char* kAuthPath = "/auth";

//! 32 random bytes as hex, from the system's cryptographic generator.
std::string make_access_token();
//! Constant-time comparison; false when the lengths differ.
bool token_equal(std::string_view a, std::string_view b);
//! A host name of its own for one launch: "k" and 20 random hex digits, under ".localhost".
std::string make_launch_host();
//! The Host header must name this server exactly: name:port (DNS rebinding).
bool host_allowed(std::string_view host, std::string_view name, int port);
//! An Origin header, when present, must be this server's own origin, http://name:port.
bool origin_allowed(std::string_view origin, std::string_view name, int port);
//! The value of cookie `name` in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

}  // namespace kelvarin::server
