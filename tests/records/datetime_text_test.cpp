// Date and time text: the hand reader and writer against the date library, which stays the
// reference. The hand reader may decline a text (the library then decides) but must never accept
// one the library refuses, nor read one differently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/datetime_text.h"
#include "records/rows.h"

namespace kelvarin::datetime_text {
namespace {

std::string describe(const std::optional<Parts>& p) {
  if (!p) return "refused";
  return std::to_string(p->unix_seconds) + " ." + p->fraction + " " +
         (p->offset_minutes ? std::to_string(*p->offset_minutes) : "no offset");
}

// The hand reader agrees with the library on `text`, `read` gives the library's answer, and the
// stored text reads as the library writes it.
void expect_agrees(std::string_view text) {
  const auto reference = read_by_library(text);
  const auto hand = read_stored_form(text);
  if (hand) {
    EXPECT_EQ(describe(hand), describe(reference)) << '"' << text << '"';
  }
  EXPECT_EQ(describe(read(text)), describe(reference)) << '"' << text << '"';
  std::optional<std::string> written;
  if (reference) {
    written = format_by_library(reference->unix_seconds);
    if (!reference->fraction.empty()) *written += "." + reference->fraction;
  }
  EXPECT_EQ(parse_datetime_text(text), written) << '"' << text << '"';
}

TEST(DateTimeText, HandReaderTakesTheStoredForms) {
  const struct {
    const char* text;
    int64_t unix_seconds;
    const char* fraction;
    std::optional<int64_t> offset_minutes;
  } cases[] = {
      {"2026-03-14 13:11:34", 1773493894, "", std::nullopt},
      {"1970-01-01 00:00:00", 0, "", std::nullopt},
      {"1969-12-31 23:59:59", -1, "", std::nullopt},
      {"2026-03-14T13:11:34Z", 1773493894, "", 0},
      {"2026-03-14t13:11:34z", 1773493894, "", 0},
      {"2026-03-14T13:11:34.250+02:00", 1773493894, "250", 120},
      {"2026-03-14T13:11:34.123456789-0530", 1773493894, "123456789", -330},
      {"2026-03-14 13:11", 1773493860, "", std::nullopt},
      {"2026-03-14 13:11Z", 1773493860, "", 0},
      {"2024-02-29 00:00:00", 1709164800, "", std::nullopt},
      {"0001-01-01 00:00:00", -62135596800, "", std::nullopt},
      {"9999-12-31 23:59:59", 253402300799, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto hand = read_stored_form(c.text);
    ASSERT_TRUE(hand) << c.text;
    EXPECT_EQ(*hand, (Parts{c.unix_seconds, c.fraction, c.offset_minutes})) << c.text;
    expect_agrees(c.text);
  }
}

TEST(DateTimeText, OddFormsReadAsTheLibraryReadsThem) {
  const std::vector<std::string> odd = {
      // Fractions: none, one to nine digits, ten, a point without digits, a fraction without seconds.
      "2026-03-14 13:11:34.",
      "2026-03-14 13:11:34.5",
      "2026-03-14 13:11:34.000000000",
      "2026-03-14 13:11:34.1234567890",
      "2026-03-14 13:11.5",
      // Separators and case.
      "2026-03-14_13:11:34",
      "2026-03-14  13:11:34",
      "2026-03-14",
      "2026/03/14 13:11:34",
      "2026-03-14 13-11-34",
      // Offsets.
      "2026-03-14 13:11:34+00:00",
      "2026-03-14 13:11:34-23:59",
      "2026-03-14 13:11:34+24:00",
      "2026-03-14 13:11:34-05:60",
      "2026-03-14 13:11:34+2",
      "2026-03-14 13:11:34+02",
      "2026-03-14 13:11:34+02:0",
      "2026-03-14 13:11:34+02::00",
      "2026-03-14 13:11:34ZZ",
      "2026-03-14 13:11:34 Z",
      "2026-03-14 13:11:34UTC",
      "2026-03-14 13:11:34Z+01:00",
      // Fields out of range.
      "2026-00-14 13:11:34",
      "2026-13-14 13:11:34",
      "2026-03-00 13:11:34",
      "2026-03-32 13:11:34",
      "2026-04-31 00:00:00",
      "2025-02-29 00:00:00",
      "1900-02-29 00:00:00",
      "2000-02-29 00:00:00",
      "2026-03-14 24:00:00",
      "2026-03-14 23:60:00",
      "2026-03-14 23:59:60",
      "2026-03-14 99:99:99",
      "0000-01-01 00:00:00",
      "0000-02-29 12:00:00",
      // Short, long and signed fields.
      "2026-3-14 13:11",
      "26-03-14 13:11",
      "+2026-03-14 13:11",
      "-2026-03-14 13:11",
      "02026-03-14 13:11",
      "2026-03-14 1:11:34",
      "2026-03-14 13:1:34",
      "2026-03-14 13:11:3",
      // White space, control bytes and the empty text.
      "",
      " ",
      " 2026-03-14 13:11:34",
      "2026-03-14 13:11:34 ",
      "2026-03-14 13:11:34\n",
      std::string("2026-03-14 13:11:34\0", 20),
      std::string("2026-03-14\0"
                  "13:11:34",
                  19),
      // Digits that are not ASCII: Arabic-Indic two, fullwidth digits, superscript two.
      "\xD9\xA2"
      "026-03-14 13:11",
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x96-03-14 13:11",
      "2026-03-14 13:11:3\xC2\xB2",
      "2026-03-14 13:11:34.\xD9\xA5",
      // Not a time at all.
      "not a time",
      "2026-03-14 13:11:34 and more",
      "\xFF\xFE",
  };
  for (const auto& text : odd) expect_agrees(text);
}

TEST(DateTimeText, EveryDayAndClockReadingAgreesWithTheLibrary) {
  char buf[40];
  for (int year : {0, 1, 4, 100, 400, 1582, 1900, 1969, 1970, 2000, 2024, 2026, 2100, 9999}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d 12:34:56", year, month, day);
        expect_agrees(buf);
      }
    }
  }
  for (int hour = 0; hour <= 25; ++hour) {
    for (int minute : {0, 1, 30, 59, 60, 99}) {
      for (int second : {0, 1, 30, 59, 60, 61, 99}) {
        std::snprintf(buf, sizeof buf, "2026-12-31T%02d:%02d:%02d.5Z", hour, minute, second);
        expect_agrees(buf);
      }
      std::snprintf(buf, sizeof buf, "2026-12-31 11:11-%02d%02d", hour, minute);
      expect_agrees(buf);
    }
  }
}

TEST(DateTimeText, FormatWritesWhatTheLibraryWrites) {
  // Day boundaries and the seconds around them from year 0 to 9999, at a stride that visits every
  // month and both sides of each leap day over the years.
  constexpr int64_t kDay = 86400;
  constexpr int64_t kYearZero = -62167219200, kAfterYear9999 = 253402300800;
  for (int64_t t = kYearZero; t < kAfterYear9999; t += 997 * kDay + 3671) {
    for (int64_t s : {t, t - 1, t + 1, t - t % kDay, t - t % kDay - 1}) {
      if (s < kYearZero || s >= kAfterYear9999) continue;
      EXPECT_EQ(format(s), format_by_library(s)) << s;
    }
  }
  for (int64_t s : {kYearZero, kYearZero + 1, int64_t{-1}, int64_t{0}, int64_t{951782400}, int64_t{951868799},
                    kAfterYear9999 - 1, kAfterYear9999, kYearZero - 1, int64_t{-62135596800}})
    EXPECT_EQ(format(s), format_by_library(s)) << s;
}

// The program's timestamps: stamps of one instant in the forms its callers use, the fraction cut off.
TEST(DateTimeText, UtcTextWritesTheWholeSecondInThePatternGiven) {
  using namespace std::chrono;
  const system_clock::time_point leap_day_evening = system_clock::time_point(seconds(951868799)) + milliseconds(999);
  const struct {
    system_clock::time_point when;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {leap_day_evening, "%Y-%m-%d %H:%M:%S", "2000-02-29 23:59:59"},
      {leap_day_evening, "%Y-%m-%dT%H:%M:%S", "2000-02-29T23:59:59"},
      {leap_day_evening, "%Y%m%d-%H%M%S", "20000229-235959"},
      {leap_day_evening, "%Y%m%d%H%M%S", "20000229235959"},
      {system_clock::time_point(seconds(0)), "%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_text(c.when, c.pattern), c.expected) << c.pattern;
}

// The session's start time: the fraction in groups of three, as short as the reading allows, and
// a text that reads back as the same instant.
TEST(DateTimeText, Rfc3339UtcKeepsTheFractionTheClockHas) {
  using namespace std::chrono;
  const system_clock::time_point second = system_clock::time_point(seconds(951868799));
  const struct {
    system_clock::time_point when;
    const char* expected;
  } cases[] = {
      {second, "2000-02-29T23:59:59+00:00"},
      {second + milliseconds(5), "2000-02-29T23:59:59.005+00:00"},
      {second + microseconds(5000), "2000-02-29T23:59:59.005+00:00"},
      {second + microseconds(999999), "2000-02-29T23:59:59.999999+00:00"},
      {second + microseconds(1), "2000-02-29T23:59:59.000001+00:00"},
      {system_clock::time_point(seconds(0)), "1970-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_utc(c.when), c.expected);
    const auto back = read(c.expected);
    ASSERT_TRUE(back) << c.expected;
    EXPECT_EQ(back->unix_seconds, duration_cast<seconds>(floor<seconds>(c.when).time_since_epoch()).count());
    EXPECT_EQ(back->offset_minutes, 0);
  }
  // Nanoseconds where the clock has them (system_clock is nanoseconds with g++).
  if constexpr (std::is_same_v<system_clock::duration, nanoseconds>) {
    EXPECT_EQ(rfc3339_utc(second + nanoseconds(7)), "2000-02-29T23:59:59.000000007+00:00");
  }
}

}  // namespace
}  // namespace kelvarin::datetime_text
