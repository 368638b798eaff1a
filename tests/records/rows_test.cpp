// Date and time texts as rows hold them: read into the stored form, or into Unix milliseconds with
// the offset they name.
#include <gtest/gtest.h>

#include <optional>

#include "records/rows.h"

namespace kelvarin {
namespace {

TEST(ParseDateTimeText, RefusesMalformedTexts) {
  for (const char* bad :
       {"", "2026-03-14", "2026-02-30 10:00:00", "2026-03-14 24:00:00", "2026-03-14 13:11:34 ", "2026-03-14 13:11:34+2",
        "14/03/2026 13:11", "2026-03-14 13:11:34.", "2026-3-14 13:11", "2026-03-14 13:11:34\n", "2026-03-14 13:60",
        "2026-03-14 13:11:60", "2025-02-29 00:00", "2026-13-01 00:00", "2026-03-14 13:11:34+24:00",
        "2026-03-14 13:11:34-05:60", "2026-03-14 13:11:34.1234567890",
        "\xD9\xA2"
        "026-03-14 13:11"}) {
    EXPECT_FALSE(parse_datetime_text(bad)) << bad;
  }
  const struct {
    const char* text;
    const char* expected;
  } good[] = {
      {"2024-02-29 00:00:00", "2024-02-29 00:00:00"},
      {"0001-01-01T00:00Z", "0001-01-01 00:00:00"},
      {"9999-12-31 23:59:59.123456789", "9999-12-31 23:59:59.123456789"},
      {"2026-03-14 13:11:34-05:30", "2026-03-14 13:11:34"},
  };
  for (const auto& c : good) EXPECT_EQ(parse_datetime_text(c.text), c.expected) << c.text;
}

TEST(ParseRfc3339Ms, AppliesTheNamedOffset) {
  const struct {
    const char* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T01:00:00.250+01:00", 250},
      {"1970-01-01T00:00:00.9999-00:30", 1800999},
      {"1969-12-31T23:59:59.5+0000", -500},
      {"2000-03-01t00:00:00z", 951868800000},
      {"2000-03-01 00:00Z", 951868800000},
      {"2000-03-01T00:00:00", std::nullopt},
      {"2000-13-01T00:00:00Z", std::nullopt},
      {"2000-02-30T00:00:00Z", std::nullopt},
      {"2000-03-01T00:00:00Z ", std::nullopt},
      {"2000-03-01T00:00:00+24:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kelvarin
