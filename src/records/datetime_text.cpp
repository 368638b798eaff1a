/*
 * Converts date-and-time text to seconds since 1970 and back. Each direction has a hand-written
 * path and one through the date library: read falls back on the library when the first reader
 * refuses, format when the year does not fit four digits. The paths have to agree, since a caller
 * of read cannot tell which one answered. An offset is reported beside the seconds and not applied
 * to them: unix_seconds is the clock as written.
 */
#include "records/datetime_text.h"

#include <chrono>
#include <sstream>

#include <date/date.h>
#include <fmt/format.h>

#include "support/regex.h"
#include "support/text.h"

namespace kelvarin::datetime_text {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// `n` ASCII digits at `at` as a number; false when the text is shorter or any byte is no digit.
bool read_digits(std::string_view t, size_t at, size_t n, int& out) {
  if (at + n > t.size()) return false;
  int v = 0;
  for (size_t k = at; k < at + n; ++k) {
    const char c = t[k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Set only on success; after a failure `out` keeps its old value.
  out = v;
  return true;
}

// Fills from the last digit back, padding with zeros: 7 in width 2 gives "07". The value must not
// be negative, and digits beyond the width are lost.
void write_digits(char* out, int value, int width) {
  for (int k = width - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The shape of a stored date and time; the date library checks the calendar and the clock.
const Regex& datetime_shape() {
  // Built once, on first use. read_by_library takes the groups by number: 1 date, 2 hour and
  // minute, 3 seconds, 4 fraction, 5 Z, 6 sign, 7 and 8 offset hours and minutes. A new capturing
  // group would shift them.
  static const Regex shape =
      Regex::must(R"(\A([0-9]{4}-[0-9]{2}-[0-9]{2})[ Tt]([0-9]{2}:[0-9]{2})(?::([0-9]{2})(?:\.([0-9]{1,9}))?)?)"
                  R"((?:([Zz])|([+-])([0-9]{2}):?([0-9]{2}))?\z)");
  return shape;
}

}  // namespace

std::optional<Parts> read_stored_form(std::string_view t) {
  int year, month, day, hour, minute, second = 0;
  // The length test stands before the first direct index: 16 is the size of "2024-01-31 08:05",
  // the shortest form accepted, so the fixed positions up to 15 exist.
  if (!read_digits(t, 0, 4, year) || t.size() < 16 || t[4] != '-' || !read_digits(t, 5, 2, month) || t[7] != '-' ||
      !read_digits(t, 8, 2, day))
    return std::nullopt;
  if (t[10] != ' ' && t[10] != 'T' && t[10] != 't') return std::nullopt;
  if (!read_digits(t, 11, 2, hour) || t[13] != ':' || !read_digits(t, 14, 2, minute)) return std::nullopt;
  Parts parts;
  size_t at = 16;
  if (at < t.size() && t[at] == ':') {
    if (!read_digits(t, at + 1, 2, second)) return std::nullopt;
    at += 3;
    if (at < t.size() && t[at] == '.') {
      const size_t first = ++at;
      while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
      if (at == first || at - first > 9) return std::nullopt;
      // Kept as text, so that leading and trailing zeros survive: ".050" gives "050".
      parts.fraction = std::string(t.substr(first, at - first));
    }
  }
  if (at < t.size()) {
    const char c = t[at];
    if (c == 'Z' || c == 'z') {
      parts.offset_minutes = 0;
      ++at;
    } else if (c == '+' || c == '-') {
      int hours, minutes;
      if (!read_digits(t, at + 1, 2, hours)) return std::nullopt;
      at += 3;
      if (at < t.size() && t[at] == ':') ++at;
      if (!read_digits(t, at, 2, minutes)) return std::nullopt;
      at += 2;
      if (hours > 23 || minutes > 59) return std::nullopt;
      // "-05:30" gives -(5 * 60 + 30) = -330; the sign covers the minutes too.
      parts.offset_minutes = (c == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
  }
  if (at != t.size()) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month(static_cast<unsigned>(month)),
                                 date::day(static_cast<unsigned>(day))};
  // Refuses days the month does not have, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  // 1970-01-02 00:01:05 gives 1 * 86400 + 0 + 60 + 5 = 86465.
  parts.unix_seconds =
      date::sys_days(ymd).time_since_epoch().count() * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return parts;
}

std::optional<Parts> read_by_library(std::string_view t) {
  const auto m = datetime_shape().find(t);
  if (!m) return std::nullopt;
  Parts parts;
  if (m->matched(5)) parts.offset_minutes = 0;
  if (m->matched(6)) {
    // The pattern has matched two digits for each, so both parses yield a value.
    const int64_t hours = *text::parse_i64(m->str(7)), minutes = *text::parse_i64(m->str(8));
    if (hours > 23 || minutes > 59) return std::nullopt;
    parts.offset_minutes = (m->str(6) == "-" ? -1 : 1) * (hours * 60 + minutes);
  }
  date::sys_seconds clock;
  // %T needs seconds, so a text without them gets "00": "08:05" is read as "08:05:00".
  std::istringstream in(m->str(1) + " " + m->str(2) + ":" + (m->matched(3) ? m->str(3) : "00"));
  in >> date::parse("%F %T", clock);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  parts.unix_seconds = clock.time_since_epoch().count();
  if (m->matched(4)) parts.fraction = m->str(4);
  return parts;
}

std::optional<Parts> read(std::string_view t) {
  if (auto parts = read_stored_form(t)) return parts;
  return read_by_library(t);
}

std::string format(int64_t unix_seconds) {
  int64_t days = unix_seconds / kSecondsPerDay;
  int64_t of_day = unix_seconds % kSecondsPerDay;
  // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and second
  // -1, which become day -1 and second 86399, or 1969-12-31 23:59:59.
  if (of_day < 0) {
    of_day += kSecondsPerDay;
    days -= 1;
  }
  const date::year_month_day ymd{date::sys_days(date::days(days))};
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) return format_by_library(unix_seconds);
  // The blank between date and time, at index 10, comes from this fill and is not written again.
  std::string out(19, ' ');
  write_digits(&out[0], year, 4);
  out[4] = '-';
  write_digits(&out[5], static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
  out[7] = '-';
  write_digits(&out[8], static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
  write_digits(&out[11], static_cast<int>(of_day / 3600), 2);
  out[13] = ':';
  write_digits(&out[14], static_cast<int>(of_day / 60 % 60), 2);
  out[16] = ':';
  write_digits(&out[17], static_cast<int>(of_day % 60), 2);
  return out;
}

std::string format_by_library(int64_t unix_seconds) {
  return date::format("%F %T", date::sys_seconds(std::chrono::seconds(unix_seconds)));
}

std::string utc_text(std::chrono::system_clock::time_point when, const char* pattern) {
  // Whole seconds make %S print no fraction, and floor rounds down before 1970 as well.
  return date::format(pattern, std::chrono::floor<std::chrono::seconds>(when));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(when);
  const int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when - secs).count();
  std::string out = utc_text(secs, "%Y-%m-%dT%H:%M:%S");
  // The shortest of 0, 3, 6 or 9 digits that loses nothing: 250 ms gives ".250", 1500 microseconds
  // give ".001500". Since `secs` was rounded down, nanos is never negative.
  if (nanos == 0) {
  } else if (nanos % 1000000 == 0) {
    out += fmt::format(".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    out += fmt::format(".{:06}", nanos / 1000);
  } else {
    out += fmt::format(".{:09}", nanos);
  }
  return out + "+00:00";
}

}  // namespace kelvarin::datetime_text
