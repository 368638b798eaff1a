// Snowflake ids: bit layout, uniqueness across threads, the 4096-per-millisecond limit and a
// clock that stands still or goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "db/snowflake.h"
#include "support_lib/temp_dir.h"

using kelvarin::db::SnowflakeGenerator;

TEST(Snowflake, LayoutHoldsTimeMachineAndNode) {
  SnowflakeGenerator gen;
  const int64_t before = SnowflakeGenerator::system_millis();
  const int64_t id = gen.next();
  const int64_t after = SnowflakeGenerator::system_millis();
  EXPECT_GE(id >> 22, before);
  EXPECT_LE(id >> 22, after);
  EXPECT_EQ((id >> 17) & 31, 1);
  EXPECT_EQ((id >> 12) & 31, 1);
  EXPECT_GT(id, 1000000000000000000LL);
}

TEST(Snowflake, UniqueAndIncreasingPerThreadUnderConcurrentDraws) {
  SnowflakeGenerator gen;
  constexpr int kThreads = 8, kPerThread = 20000;
  std::vector<std::vector<int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) drawn[t].push_back(gen.next());
    });
  }
  for (auto& th : threads) th.join();
  std::set<int64_t> all;
  for (const auto& list : drawn) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(Snowflake, FrozenClockPastOneMillisecondsWorthNeverRepeats) {
  const int64_t frozen = 1'800'000'000'000;
  SnowflakeGenerator gen(1, 1, [&] { return frozen; });
  int64_t prev = 0;
  for (int i = 0; i < 3 * 4096 + 5; ++i) {
    const int64_t id = gen.next();
    ASSERT_GT(id, prev) << "draw " << i;
    prev = id;
  }
  // The 4097th id moved on to a later millisecond.
  EXPECT_GT(prev >> 22, frozen);
}

TEST(Snowflake, NewMillisecondStartsAtSequenceZero) {
  int64_t now = 1'800'000'000'000;
  SnowflakeGenerator gen(1, 1, [&] { return now; });
  EXPECT_EQ(gen.next() & 4095, 1);  // first draw in the creation millisecond
  EXPECT_EQ(gen.next() & 4095, 2);
  now += 1;
  EXPECT_EQ(gen.next() & 4095, 0);
}

TEST(Snowflake, ClockGoingBackNeverRepeatsAnId) {
  int64_t now = 1'800'000'000'000;
  SnowflakeGenerator gen(1, 1, [&] { return now; });
  std::set<int64_t> seen;
  for (int i = 0; i < 10; ++i) seen.insert(gen.next());
  now -= 5000;  // NTP step backwards
  int64_t prev = *seen.rbegin();
  for (int i = 0; i < 5000; ++i) {
    const int64_t id = gen.next();
    ASSERT_TRUE(seen.insert(id).second);
    ASSERT_GT(id, prev);
    prev = id;
  }
}

// Two generators with one frozen clock, as two processes on one database would be, sharing their
// last draw through a file in a folder of their own.
class SharedIds : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path file = dir_ / "kelvarin.db-ids";
    ASSERT_TRUE(a.share_through(file));
    ASSERT_TRUE(b.share_through(file));
  }

  static constexpr int64_t frozen = 1'800'000'000'000;
  kelvarin::testing::TempDir dir_{"kelvarin-ids"};
  SnowflakeGenerator a{1, 1, [] { return frozen; }}, b{1, 1, [] { return frozen; }};
};

// Generators of separate processes share their last draw through a file: even with one frozen
// clock, two of them never draw the same id.
TEST_F(SharedIds, GeneratorsSharingAStateFileNeverDrawTheSameId) {
  std::set<int64_t> seen;
  std::vector<std::thread> threads;
  std::vector<std::vector<int64_t>> drawn(2);
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) drawn[t].push_back((t == 0 ? a : b).next());
    });
  for (auto& th : threads) th.join();
  for (const auto& list : drawn) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    seen.insert(list.begin(), list.end());
  }
  EXPECT_EQ(seen.size(), 10000u);
  // Unshared generators with the same clock collide: the fault the file prevents.
  SnowflakeGenerator c(1, 1, [] { return frozen; }), d(1, 1, [] { return frozen; });
  EXPECT_EQ(c.next(), d.next());
  EXPECT_FALSE(SnowflakeGenerator().share_through("/nonexistent-dir/ids"));
}

// A draw that no row will hold moves its own generator on but leaves the shared file alone.
TEST_F(SharedIds, AnUnstoredDrawIsNotShared) {
  const int64_t first = a.next();
  EXPECT_EQ(a.next_unstored(), first + 1);
  EXPECT_EQ(b.next(), first + 1);  // b saw only the shared draw
  EXPECT_EQ(a.next(), first + 2);  // and a never goes back
}
