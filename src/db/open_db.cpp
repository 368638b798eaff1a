#include "db/open_db.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "support/log.h"

namespace kelvarin {

namespace {

constexpr int64_t kArtifactsVersion = 202603271000;
constexpr const char* kArtifactsFile = "migrations/202603271000_artifacts.sql";

// The checksum of the artifacts migration may differ from an older build's; accept the file only
// when it is exactly the embedded migration.
Result<bool> reconcile_artifacts_checksum(db::Pool& pool, const db::MigrateError& failure) {
  if (failure.kind != db::MigrateError::Kind::kModified || failure.version != kArtifactsVersion) return false;
  auto table = pool.with([](db::Connection& c) {
    return c.query_text("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'artifacts' LIMIT 1");
  });
  if (!table) return fail(table.error());
  if (!*table) return false;

  std::ifstream in(kArtifactsFile, std::ios::binary);
  if (!in) {
    const int err = errno;
    const Error unreadable(fmt::format("{} (os error {})", std::strerror(err), err));
    return fail(unreadable.with_context("failed to read artifacts migration for checksum reconciliation"));
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string digest = db::sha384(bytes.str());

  const auto& all = db::embedded_migrations();
  auto embedded =
      std::find_if(all.begin(), all.end(), [](const db::Migration& m) { return m.version == kArtifactsVersion; });
  if (embedded == all.end() || embedded->checksum != digest) return false;

  auto changed = pool.with([&](db::Connection& c) {
    return c.execute("UPDATE _migrations\n         SET checksum = ?\n         WHERE version = ?",
                     {db::Blob{digest}, kArtifactsVersion});
  });
  if (!changed) return fail(changed.error());
  if (*changed == 0) return false;
  log::warn("⚠️  Reconciled checksum for migration 202603271000_artifacts.sql to match the current repo version.");
  return true;
}

}  // namespace

std::vector<std::string> database_files() {
  std::vector<std::string> files = {kDatabaseFile};
  for (const char* suffix : {"-journal", "-wal", "-shm", "-ids", "-reserve"})
    files.push_back(std::string(kDatabaseFile) + suffix);
  files.push_back(kRunOwnersFile);
  files.push_back(kDesktopActingFile);
  return files;
}

Result<DbHandle> open_db() {
  log::info("🚀 Connecting to SQLite at {}...", kDatabaseAddress);
  db::ConnectOptions connect;
  connect.path = kDatabaseFile;
  log::info("📜 Running database migrations (Internal Connection)...");
  auto pool = db::Pool::open(connect);
  if (!pool) return fail(pool.error().with_context("failed to connect to SQLite database"));
  if (auto r = (*pool)->with([](db::Connection& c) { return c.exec("PRAGMA synchronous = OFF"); }); !r)
    return fail(r.error().with_context("failed to relax SQLite synchronous mode for migrations"));

  auto migrated = db::run_migrations(**pool, db::embedded_migrations());
  if (!migrated) {
    auto reconciled = reconcile_artifacts_checksum(**pool, migrated.error());
    if (!reconciled)
      return fail(reconciled.error().with_context("failed while attempting to reconcile known migration checksums"));
    if (!*reconciled) return fail(migrated.error().error.with_context("failed while applying database migrations"));
    auto again = db::run_migrations(**pool, db::embedded_migrations());
    if (!again)
      return fail(again.error().error.with_context("failed while applying database migrations after reconciliation"));
  }
  if (auto r = (*pool)->with([](db::Connection& c) { return c.exec("PRAGMA synchronous = NORMAL"); }); !r)
    return fail(r.error().with_context("failed to restore SQLite synchronous mode after migrations"));

  log::info("📂 Initializing LanceDB...");
  DbHandle db{*pool, std::make_shared<db::SnowflakeGenerator>(1, 1)};
  // The window and any number of command lines may write this file at once; they draw ids in turn.
  if (!db.id_generator->share_through(std::string(kDatabaseFile) + "-ids"))
    log::warn("⚠️  Row ids are not shared with other processes: the id state file cannot be opened.");
  // Held for the life of the process: another start on this folder leaves its runs alone.
  // Drawn without a write to the shared id state (a start writes nothing); two processes drawing
  // the same id in the same millisecond meet at the lock, and the second draws again.
  db.run_owner = db::RunOwner::hold(kRunOwnersFile, [&db] { return db.id_generator->next_unstored(); });
  if (!db.run_owner)
    log::warn("⚠️  {} cannot be locked: another start on this folder will end this process's runs.",
              kRunOwnersFile);
  return db;
}

}  // namespace kelvarin
