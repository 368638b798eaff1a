#pragma once
// Date and time text: "YYYY-MM-DD[ Tt]HH:MM[:SS[.f{1,9}]][Zz|+HH:MM|+HHMM|-...]" read and written.
// The date library is the reference for the calendar and the clock; the forms the database holds
// ("YYYY-MM-DD HH:MM:SS" from CURRENT_TIMESTAMP, RFC 3339 from the program) are read and written
// by hand, since every polled list reads one or two of them per row.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::datetime_text {

//! A date and time as written: its clock reading, its fraction digits and the offset it names.
struct Parts {
  int64_t unix_seconds = 0;  //!< the clock reading as if it were UTC
  std::string fraction;      //!< the digits after the point, as written
  std::optional<int64_t> offset_minutes;

  bool operator==(const Parts&) const = default;
};

//! The text read by hand where it is plainly valid, else by the date library.
std::optional<Parts> read(std::string_view text);
//! The hand reader alone: nullopt for every text it is not sure of (the library then decides).
std::optional<Parts> read_stored_form(std::string_view text);
//! The date library's reading, the reference for the other two.
std::optional<Parts> read_by_library(std::string_view text);

//! Unix seconds as "YYYY-MM-DD HH:MM:SS", written by hand for years 0 to 9999.
std::string format(int64_t unix_seconds);
//! The date library's "%F %T", the reference for `format`.
std::string format_by_library(int64_t unix_seconds);

//! `when` in UTC, to the whole second, in the date library's strftime-like `pattern`.
std::string utc_text(std::chrono::system_clock::time_point when, const char* pattern);

//! `when` in UTC as RFC 3339, "YYYY-MM-DDTHH:MM:SS[.fff[fff[fff]]]+00:00": as many fraction digits
//! as the clock reading has, in groups of three.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

}  // namespace kelvarin::datetime_text
