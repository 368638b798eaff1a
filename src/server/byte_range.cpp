/*
 * Turns a Range field into a whole, partial or unsatisfiable answer for a body of known size. The
 * field is trimmed and its unit checked, then it is split at the first dash into two numbers,
 * which are clipped against the size. Whatever fails to parse falls back to the whole body; only a
 * well-formed range that selects no byte is refused.
 */
#include "server/byte_range.h"

#include <limits>
#include <optional>

namespace kelvarin::server {

namespace {

// Digits only; a number past size_t saturates, since it lies past any body just the same.
std::optional<size_t> read_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const size_t digit = static_cast<size_t>(c - '0');
    // Tested before multiplying, which could wrap: value * 10 + digit fits exactly when value <=
    // (max - digit) / 10. Once saturated, further digits leave it at the maximum.
    value = value > (std::numeric_limits<size_t>::max() - digit) / 10 ? std::numeric_limits<size_t>::max()
                                                                      : value * 10 + digit;
  }
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_bytes_unit(std::string_view s) {
  constexpr std::string_view unit = "bytes=";
  if (s.size() < unit.size()) return false;
  for (size_t i = 0; i < unit.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != unit[i]) return false;
  }
  return true;
}

}  // namespace

ByteRange read_byte_range(std::string_view field, size_t size) {
  ByteRange whole;
  field = trim(field);
  if (!is_bytes_unit(field)) return whole;
  const std::string_view spec = trim(field.substr(6));
  // Several ranges would need a multipart answer; the whole body serves them too.
  if (spec.find(',') != std::string_view::npos) return whole;
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = trim(spec.substr(0, dash));
  const std::string_view to = trim(spec.substr(dash + 1));
  ByteRange out;
  if (from.empty()) {
    // The last n bytes.
    const auto suffix = read_number(to);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {ByteRange::Kind::kUnsatisfiable};
    out.kind = ByteRange::Kind::kPart;
    // Of 1000 bytes, "-200" gives 800..999 and "-5000" gives 0..999.
    out.first = *suffix >= size ? 0 : size - *suffix;
    out.last = size - 1;
    return out;
  }
  const auto first = read_number(from);
  if (!first) return whole;
  std::optional<size_t> last;
  if (!to.empty()) {
    last = read_number(to);
    if (!last || *last < *first) return whole;
  }
  // Also catches an empty body, so size - 1 below cannot wrap. A reversed range was ignored above,
  // even one that starts past the end.
  if (*first >= size) return {ByteRange::Kind::kUnsatisfiable};
  out.kind = ByteRange::Kind::kPart;
  out.first = *first;
  out.last = last && *last < size ? *last : size - 1;
  return out;
}

}  // namespace kelvarin::server
