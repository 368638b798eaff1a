#include "db/open_db.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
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

const std::vector<DefaultSetting>& default_settings() {
  static const std::vector<DefaultSetting> all = {
      {"title_generator_model", nullptr},
      {"default_chat_model", nullptr},
      {"max_iterations", "10"},
      {"tool_timeout_ms", "45000"},
      {"model_timeout_ms", "90000"},
      {"computer_supervision_mode", "approval_required"},
      {"computer_supervision_max_actions", "25"},
      {"computer_supervision_session_timeout_ms", "600000"},
      {"computer_supervision_allowlist", ""},
      {"computer_session_state", "idle"},
      {"computer_session_note", "No supervised computer session is active."},
      {"computer_approval_state", "idle"},
      {"computer_pending_tool", ""},
      {"computer_pending_action", ""},
      {"computer_pending_domain", ""},
      {"computer_session_action_count", "0"},
      {"computer_session_started_at", ""},
      {"artifact_routing_hint",
       "[ARTIFACTS ATTACHED] The user has selected local file artifacts as context for this request. Route to "
       "'chat' or 'vision' domain so the agent can answer from the attached content. Do NOT route to 'stealth' "
       "(search) unless the user explicitly asks to search the web. The attached artifacts contain the information "
       "needed to answer."},
      {"artifact_context_header",
       "ATTACHED ARTIFACTS (the user explicitly selected these as context \xE2\x80\x94 use them to answer):"},
      {"artifact_default_domain", "chat"},
  };
  return all;
}

Result<void> seed_default_settings(const DbHandle& db, const std::function<std::string()>& seed_model) {
  // Every key draws an id, but only a missing key is inserted and shares its draw: a start over a
  // seeded database writes nothing, the shared id state included.
  std::set<std::string, std::less<>> present;
  auto keys = db.pool->with([&](db::Connection& c) {
    return c.query("SELECT key FROM settings", {}, [&](const db::Row& row) {
      present.insert(row.text(0));
      return true;
    });
  });
  if (!keys) return fail(keys.error());
  std::optional<std::string> model;
  for (const auto& s : default_settings()) {
    if (present.count(std::string_view(s.key))) {
      (void)db.id_generator->next_unstored();
      continue;
    }
    const int64_t id = next_id(db);
    if (!s.value && !model) model = seed_model();
    const std::string value = s.value ? s.value : *model;
    auto r = db.pool->with([&](db::Connection& c) {
      return c.execute("INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO NOTHING",
                       {id, std::string(s.key), value});
    });
    if (!r) return fail(r.error());
  }
  return {};
}

Result<void> backfill_snowflake_ids(const DbHandle& db) {
  auto lease = db.pool->acquire();
  if (!lease) return fail(lease.error());
  db::Connection& c = **lease;
  if (auto r = c.exec("PRAGMA foreign_keys = OFF"); !r) return r;
  auto done = c.transaction([&]() -> Result<void> {
    log::info("🔄 Backfilling Missing Snowflake IDs...");
    std::vector<std::string> keys;
    if (auto r = c.query("SELECT key FROM settings WHERE id IS NULL", {},
                         [&](const db::Row& row) {
                           keys.push_back(row.text(0));
                           return true;
                         });
        !r)
      return r;
    for (const auto& key : keys) {
      if (auto r = c.execute("UPDATE settings SET id = ? WHERE key = ?", {next_id(db), key}); !r)
        return fail(r.error());
    }
    std::vector<std::pair<int64_t, int64_t>> links;
    if (auto r = c.query("SELECT agent_id, tool_id FROM agent_tools WHERE id IS NULL", {},
                         [&](const db::Row& row) {
                           links.emplace_back(row.i64(0), row.i64(1));
                           return true;
                         });
        !r)
      return r;
    for (const auto& [agent, tool] : links) {
      if (auto r =
              c.execute("UPDATE agent_tools SET id = ? WHERE agent_id = ? AND tool_id = ?", {next_id(db), agent, tool});
          !r)
        return fail(r.error());
    }
    std::vector<int64_t> short_ids;
    if (auto r = c.query("SELECT id FROM agents WHERE id < 1000000000000000000", {},
                         [&](const db::Row& row) {
                           short_ids.push_back(row.i64(0));
                           return true;
                         });
        !r)
      return r;
    // Every reference moves with the agent, so no link is left pointing at the old id.
    static const char* kReferences[] = {
        "UPDATE agent_tools SET agent_id = ? WHERE agent_id = ?",
        "UPDATE supervisor_agents SET agent_id = ? WHERE agent_id = ?",
        "UPDATE agent_planners SET agent_id = ? WHERE agent_id = ?",
        "UPDATE versions SET entity_id = ? WHERE entity_id = ? AND entity_type = 'agent'",
        "UPDATE supervisors SET verification_agent_id = ? WHERE verification_agent_id = ?",
        "UPDATE agents SET id = ? WHERE id = ?",
    };
    for (const int64_t old_id : short_ids) {
      const int64_t new_id = next_id(db);
      for (const char* sql : kReferences) {
        if (auto r = c.execute(sql, {new_id, old_id}); !r) return fail(r.error());
      }
      log::info("✅ Migrated agent ID {} -> {}", old_id, new_id);
    }
    return {};
  });
  if (!done) return done;
  return c.exec("PRAGMA foreign_keys = ON");
}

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
