#pragma once
// A fresh database in a private working directory: the test process chdirs into a new temporary
// folder, points the model client at a closed port and runs init_db there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "state/startup.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::testing {

class SeedDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(dir_);
    // Port 9 (discard) is closed on loopback: the model list falls back at once.
    host_.set("http://127.0.0.1:9");
  }
  void TearDown() override { db_.reset(); }

  DbHandle& start() {
    auto db = init_db();
    if (!db) ADD_FAILURE() << db.error().to_string();
    db_ = *db;
    return *db_;
  }

  //! Every row of a query, each column read as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<db::Value>& params = {}) {
    std::vector<std::vector<std::string>> out;
    auto r = db_->pool->with([&](db::Connection& c) {
      return c.query(sql, params, [&](const db::Row& row) {
        std::vector<std::string> cells;
        for (int i = 0; i < row.column_count(); ++i) cells.push_back(row.is_null(i) ? "NULL" : row.text(i));
        out.push_back(std::move(cells));
        return true;
      });
    });
    if (!r) ADD_FAILURE() << sql << ": " << r.error().to_string();
    return out;
  }
  std::string scalar(const std::string& sql, const std::vector<db::Value>& params = {}) {
    auto all = rows(sql, params);
    return all.empty() || all[0].empty() ? "<no row>" : all[0][0];
  }
  Result<int64_t> exec(const std::string& sql, const std::vector<db::Value>& params = {}) {
    return db_->pool->with([&](db::Connection& c) { return c.execute(sql, params); });
  }

  // Put back when the test ends (after TearDown): later tests in the process must not inherit them.
  ScopedCurrentPath cwd_;
  ScopedEnv host_{"OLLAMA_HOST"};
  TempDir folder_{"kelvarin-db"};
  std::filesystem::path dir_ = folder_.path();
  std::optional<DbHandle> db_;
};

}  // namespace kelvarin::testing
