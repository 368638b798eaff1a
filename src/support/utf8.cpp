/*
 * Reads UTF-8 by its byte values alone. The check skips plain ASCII eight bytes at a time and
 * judges other characters by lead byte, length and continuation bytes. The two helpers after it
 * only tell continuation bytes from the rest, so their answers fit characters only in well-formed
 * text.
 */
#include "support/utf8.h"

#include <cstdint>
#include <cstring>

namespace kelvarin::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Stored texts are mostly ASCII (scripts, prompts): eight bytes at a time while they are.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      // A set top bit in one of the eight bytes means a non-ASCII byte, so the slower path below
      // takes over.
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    // The second byte's range narrows for four leads: E0 and F0 would otherwise admit overlong
    // forms, ED surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k < len; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += len;
  }
  return true;
}

namespace {
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t next_char_end(std::string_view s, size_t at) {
  ++at;
  while (at < s.size() && is_continuation(s[at])) ++at;
  return at;
}

size_t utf16_length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if (!is_continuation(c)) n += static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
  return n;
}

}  // namespace kelvarin::text
