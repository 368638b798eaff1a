#include "server/access.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kelvarin::server {

namespace {

std::string random_hex(size_t bytes) {
  unsigned char data[32];
  if (bytes > sizeof data || RAND_bytes(data, static_cast<int>(bytes)) != 1) {
    // note: no token, no server; a launch without randomness must not fall back to a weak one
    throw std::runtime_error("the system's random generator failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (size_t i = 0; i < bytes; ++i) {
    out += hex[data[i] >> 4];
    out += hex[data[i] & 15];
  }
  return out;
}

}  // namespace

std::string make_access_token() { return random_hex(32); }

std::string make_launch_host() { return "k" + random_hex(10) + ".localhost"; }

bool token_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool host_allowed(std::string_view host, std::string_view name, int port) {
  return host == std::string(name) + ":" + std::to_string(port);
}

bool origin_allowed(std::string_view origin, std::string_view name, int port) {
  return origin.empty() || origin == "http://" + std::string(name) + ":" + std::to_string(port);
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace kelvarin::server
