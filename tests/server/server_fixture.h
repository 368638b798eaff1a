#pragma once
// Start-up functions for server tests: an in-memory-free database on a temporary file, and one
// that fails with a fixed chain.
#include <filesystem>
#include <string>

#include "db/db_handle.h"
#include "db/sqlite.h"
#include "support/error.h"

namespace kelvarin::testing {

//! A DbHandle on a fresh SQLite file with a settings table (the one table these tests read).
inline Result<DbHandle> open_test_db(const std::filesystem::path& file) {
  auto pool = db::Pool::open(db::ConnectOptions{file.string()});
  if (!pool) return fail(pool.error());
  auto made = (*pool)->with([](db::Connection& c) {
    return c.exec("CREATE TABLE IF NOT EXISTS settings (id INTEGER, key TEXT UNIQUE, value TEXT, updated_at TEXT)");
  });
  if (!made) return fail(made.error());
  return DbHandle{*pool, std::make_shared<db::SnowflakeGenerator>()};
}

inline Result<DbHandle> failing_init() {
  return fail(Error("unable to open database file").with_context("failed to connect to database"));
}

}  // namespace kelvarin::testing
