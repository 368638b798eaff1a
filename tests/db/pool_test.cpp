// The single-connection pool: one operation at a time, a waiting operation gets the connection
// once it is released, and one that cannot get it in time fails.
#include <gtest/gtest.h>

#include <future>

#include "db/sqlite.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::db;

TEST(Pool, OperationsRunOneAfterTheOther) {
  kelvarin::testing::TempWorkDir dir;
  ConnectOptions o;
  o.path = "p.db";
  Pool::Options short_wait;
  short_wait.acquire_timeout = std::chrono::milliseconds(50);
  auto pool = *Pool::open(o, short_wait);
  ASSERT_TRUE(pool->with([](Connection& c) { return c.exec("CREATE TABLE t (x INTEGER)"); }));

  std::promise<void> release;
  std::promise<void> held;
  auto holder = std::async(std::launch::async, [&] {
    auto lease = pool->acquire();
    EXPECT_TRUE(lease);
    EXPECT_TRUE((*lease)->execute("INSERT INTO t VALUES (1)"));
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();

  // The only connection is taken: a second operation waits and then gives up.
  auto waited = pool->acquire();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "pool timed out while waiting for an open connection");

  release.set_value();
  holder.get();
  auto after = pool->with([](Connection& c) { return c.query_i64("SELECT COUNT(*) FROM t"); });
  ASSERT_TRUE(after) << after.error().to_string();
  EXPECT_EQ(after->value_or(-1), 1);
}
