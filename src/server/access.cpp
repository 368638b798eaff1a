#include "server/access.h"

#include <sys/random.h>

#include <cerrno>

#include <stdexcept>

namespace kelvarin::server {

namespace {

// The kernel's generator: a few bytes per launch need no crypto library started for them.
bool fill_random(unsigned char* data, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::getrandom(data + done, bytes - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::string random_hex(size_t bytes) {
  unsigned char data[32];
  if (bytes > sizeof data || !fill_random(data, bytes)) {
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
  // Every byte is compared, so the time taken does not tell how much of a guess was right.
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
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
