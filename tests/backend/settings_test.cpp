// Settings store: readers that never fail, the strict integer reader, the upsert writer.
#include <gtest/gtest.h>

#include "backend/settings.h"
#include "db/fresh_db_fixture.h"

namespace kelvarin {
namespace {

using SettingsTest = testing::FreshDbTest;

TEST_F(SettingsTest, ReadersFallBackOnMissingOrEmpty) {
  auto& db = start();
  EXPECT_EQ(get_setting(db, "no_such_key"), "");
  ASSERT_TRUE(set_setting(db, "empty", ""));
  EXPECT_EQ(get_setting(db, "empty"), "");
  // An empty stored value counts as unset here, so the fallback replaces it even though the row
  // exists.
  EXPECT_EQ(get_setting_or(db, "empty", "qwen2.5:7b-instruct"), "qwen2.5:7b-instruct");
  EXPECT_EQ(get_setting_or(db, "no_such_key", "d"), "d");
  // Only a zero-length value triggers the fallback: three blanks come back untrimmed instead of
  // "d".
  ASSERT_TRUE(set_setting(db, "blanks", "   "));
  EXPECT_EQ(get_setting_or(db, "blanks", "d"), "   ");
}

TEST_F(SettingsTest, IntegerReaderAcceptsOnlyWholeDecimalText) {
  auto& db = start();
  struct Case {
    const char* stored;
    int64_t expected;
  };
  // No accepted text in the table parses to -42, so a rejected value cannot be mistaken for a
  // parsed one.
  const int64_t d = -42;
  // Blanks, prefixes, exponents and separators are rejected whole, never read up to the bad
  // character. Overflow is not clamped: 9223372036854775808 is one past INT64_MAX and yields -42.
  const std::vector<Case> cases = {
      {"10", 10},
      {"+7", 7},
      {"-0", 0},
      {"-15", -15},
      {" 10", d},
      {"10 ", d},
      {"1e3", d},
      {"0x10", d},
      {"+", d},
      {"-", d},
      {"", d},
      {"4.5e4", d},
      {"1_000", d},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", d},
      {"-9223372036854775809", d},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_setting(db, "n", c.stored));
    EXPECT_EQ(get_setting_i64(db, "n", d), c.expected) << "'" << c.stored << "'";
  }
  EXPECT_EQ(get_setting_i64(db, "missing", 25), 25);
}

TEST_F(SettingsTest, UpsertKeepsOneRowWithTheFirstId) {
  auto& db = start();
  ASSERT_TRUE(set_setting(db, "k", "one"));
  // Taken before the second write, because a delete followed by an insert could also leave one row
  // but might change its id.
  const std::string first_id = scalar("SELECT id FROM settings WHERE key = 'k'");
  ASSERT_TRUE(set_setting(db, "k", "two"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key = 'k'"), "1");
  EXPECT_EQ(scalar("SELECT id FROM settings WHERE key = 'k'"), first_id);
  EXPECT_EQ(get_setting(db, "k"), "two");
}

TEST_F(SettingsTest, AllSettingsHoldsTheTwentyDefaults) {
  auto& db = start();
  auto all = get_all_settings(db);
  EXPECT_EQ(all.size(), 20u);
  EXPECT_EQ(all["computer_supervision_mode"], "approval_required");
}

TEST_F(SettingsTest, MissingTableGivesDefaultsAndFailedWrites) {
  auto& db = start();
  // Without the table each statement fails. The readers hide that behind "", the fallback or an
  // empty collection, while set_setting has to report it.
  ASSERT_TRUE(exec("DROP TABLE settings"));
  EXPECT_EQ(get_setting(db, "max_iterations"), "");
  EXPECT_EQ(get_setting_or(db, "max_iterations", "10"), "10");
  EXPECT_EQ(get_setting_i64(db, "max_iterations", 10), 10);
  EXPECT_TRUE(get_all_settings(db).empty());
  auto r = set_setting(db, "k", "v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "error returned from database: (1) no such table: settings");
}

}  // namespace
}  // namespace kelvarin
