#pragma once
// Who may talk to the server: only pages of our own origin on 127.0.0.1 that carry this launch's
// token (handed to the window in its first address, then kept in an HttpOnly cookie).
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::server {

inline constexpr const char* kTokenCookie = "kelvarin_token";
//! The address that trades the token for the cookie: /auth?token=...
inline constexpr const char* kAuthPath = "/auth";

//! 32 random bytes as hex, from the system's cryptographic generator.
std::string make_access_token();
//! Constant-time comparison; false when the lengths differ.
bool token_equal(std::string_view a, std::string_view b);
//! The Host header must name this server: 127.0.0.1:port or localhost:port (DNS rebinding).
bool host_allowed(std::string_view host, int port);
//! An Origin header, when present, must be this server's own origin.
bool origin_allowed(std::string_view origin, int port);
//! The value of cookie `name` in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

}  // namespace kelvarin::server
