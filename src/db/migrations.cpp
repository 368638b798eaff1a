/*
 * Turns embedded SQL files into an ordered list of migrations and applies the missing ones to a
 * database. File names supply version and description, and a SHA-384 checksum ties each version to
 * its exact text. The runner compares the database's `_migrations` table with the list and stops
 * on an unfinished, unknown or altered migration before it runs anything. Each pending migration
 * then runs in its own transaction together with its table row, so an interrupted start can simply
 * be repeated.
 */
#include "db/migrations.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "support/embedded_file.h"
#include "support/text.h"

// Declared at global scope on purpose: the same line inside the namespace below would declare a
// different function.
std::span<const kelvarin::EmbeddedFile> embedded_migration_files();

namespace kelvarin::db {

// Accepts files in any order and skips names that do not fit. "12_add_users.sql" gives version 12
// and description "add users"; "notes.sql" has no underscore and is left out.
std::vector<Migration> migrations_from_files(const std::vector<std::pair<std::string, std::string>>& files) {
  // "<name>.sha384" beside a migration holds its checksum, computed by the build: hashing every
  // migration's text on each start was a tenth of the time of `kelvarin info`.
  std::map<std::string_view, std::string_view> built;
  constexpr std::string_view kChecksumSuffix = ".sha384";
  // A SHA-384 digest is 48 raw bytes, so data of another length, such as hex text, is ignored and
  // the checksum is computed below instead. The map holds views into `files`, which is valid only
  // while this function runs.
  for (const auto& [name, data] : files)
    if (name.ends_with(".sql.sha384") && data.size() == 48)
      built[std::string_view(name).substr(0, name.size() - kChecksumSuffix.size())] = data;
  std::vector<Migration> out;
  for (const auto& [name, sql] : files) {
    if (!name.ends_with(".sql")) continue;
    const size_t us = name.find('_');
    if (us == std::string::npos) continue;
    // A name that does not start with its version is not a migration.
    const auto version = text::parse_i64(std::string_view(name).substr(0, us));
    if (!version) continue;
    Migration m;
    m.version = *version;
    // Takes what lies between the underscore and ".sql": the 1 is the underscore, the 4 the
    // suffix. For "12_add_users.sql" that is 16 - 2 - 1 - 4 = 9 characters from position 3.
    m.description = name.substr(us + 1, name.size() - us - 1 - 4);
    std::replace(m.description.begin(), m.description.end(), '_', ' ');
    m.sql = sql;
    auto checksum = built.find(name);
    m.checksum = checksum != built.end() ? std::string(checksum->second) : sha384(sql);
    out.push_back(std::move(m));
  }
  // Sorts by number, because by name "10_" would come before "2_".
  std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
  return out;
}

const std::vector<Migration>& embedded_migrations() {
  static const std::vector<Migration> all = [] {
    std::vector<std::pair<std::string, std::string>> files;
    // Entries with an empty name are passed over, as they stand for no file.
    for (const auto& f : embedded_migration_files())
      if (!f.name.empty()) files.emplace_back(std::string(f.name), std::string(f.data));
    return migrations_from_files(files);
  }();
  return all;
}

namespace {
tl::unexpected<MigrateError> stop(MigrateError::Kind kind, int64_t version, std::string text) {
  return tl::unexpected<MigrateError>(MigrateError{kind, version, Error(std::move(text))});
}
// Wraps a plain database error, keeping it whole; version 0 is used because the error is not
// attributed to a migration.
tl::unexpected<MigrateError> stop_db(const Error& e) {
  return tl::unexpected<MigrateError>(MigrateError{MigrateError::Kind::kOther, 0, e});
}
}  // namespace

// Applies `migrations` in the order given, so the list must be sorted by version as
// `migrations_from_files` leaves it. The connection is held from the first check to the last
// migration.
tl::expected<void, MigrateError> run_migrations(Pool& pool, const std::vector<Migration>& migrations) {
  auto lease = pool.acquire();
  if (!lease) return stop_db(lease.error());
  Connection& c = **lease;

  if (auto r = c.exec("CREATE TABLE IF NOT EXISTS _migrations (\n"
                      "    version BIGINT PRIMARY KEY,\n"
                      "    description TEXT NOT NULL,\n"
                      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                      "    success BOOLEAN NOT NULL,\n"
                      "    checksum BLOB NOT NULL,\n"
                      "    execution_time BIGINT NOT NULL\n"
                      ");");
      !r)
    return stop_db(r.error());

  // A row with success false blocks every later start until someone removes it, since how much of
  // that migration took effect is unknown.
  auto dirty = c.query_i64("SELECT version FROM _migrations WHERE success = false ORDER BY version LIMIT 1");
  if (!dirty) return stop_db(dirty.error());
  if (*dirty)
    return stop(MigrateError::Kind::kDirty, **dirty,
                fmt::format("migration {} is partially applied; fix and remove row from `_migrations` table", **dirty));

  std::vector<std::pair<int64_t, std::string>> applied;
  if (auto r = c.query("SELECT version, checksum FROM _migrations ORDER BY version", {},
                       [&](const Row& row) {
                         applied.emplace_back(row.i64(0), row.blob(1));
                         return true;
                       });
      !r)
    return stop_db(r.error());

  // Catches a database that has seen migrations this program does not know, for instance after
  // going back to an older build; none of the pending ones is run on it.
  for (const auto& [version, _] : applied) {
    bool known =
        std::any_of(migrations.begin(), migrations.end(), [&](const Migration& m) { return m.version == version; });
    if (!known)
      return stop(
          MigrateError::Kind::kMissing, version,
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", version));
  }

  for (const auto& m : migrations) {
    auto hit = std::find_if(applied.begin(), applied.end(), [&](const auto& a) { return a.first == m.version; });
    if (hit != applied.end()) {
      // An applied migration must never be edited: even a changed comment or space alters the
      // checksum and stops the start here. Corrections belong in a new version.
      if (hit->second != m.checksum)
        return stop(MigrateError::Kind::kModified, m.version,
                    fmt::format("migration {} was previously applied but has been modified", m.version));
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    // Another process opening the same file may have applied it since the list was read; the
    // check runs under the write lock, so each migration runs exactly once.
    std::optional<std::string> raced;
    // The script and its `_migrations` row commit together, so a failing script leaves no row and
    // is tried again on the next start.
    auto applied_ok = c.transaction([&]() -> Result<void> {
      auto found = c.query("SELECT checksum FROM _migrations WHERE version = ?", {m.version}, [&](const Row& row) {
        // Version is the primary key, so one row is all there can be, and false ends the query
        // after it.
        raced = row.blob(0);
        return false;
      });
      if (!found) return fail(found.error());
      if (raced) return {};
      if (auto r = c.exec(m.sql); !r) return r;
      // The time is not known yet, so -1 stands in for it. `Blob` marks the checksum as raw bytes
      // for the BLOB column, where a plain string would be bound as text.
      auto ins = c.execute(
          "INSERT INTO _migrations (version, description, success, checksum, execution_time) "
          "VALUES (?, ?, TRUE, ?, -1)",
          {m.version, m.description, Blob{m.checksum}});
      if (!ins) return fail(ins.error());
      return {};
    });
    if (!applied_ok)
      return stop(MigrateError::Kind::kExecute, m.version,
                  fmt::format("while executing migration {}: {}", m.version, applied_ok.error().to_string()));
    // Here the transaction succeeded without running anything; the other process's checksum still
    // has to match, as for a migration found in the first read.
    if (raced) {
      if (*raced != m.checksum)
        return stop(MigrateError::Kind::kModified, m.version,
                    fmt::format("migration {} was previously applied but has been modified", m.version));
      continue;
    }
    const int64_t nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // Written after the commit so that the measured time includes it. If this update fails the
    // migration stays applied, and the next start skips it by its checksum.
    if (auto r = c.execute("UPDATE _migrations SET execution_time = ? WHERE version = ?", {nanos, m.version}); !r)
      return stop_db(r.error());
  }
  return {};
}

}  // namespace kelvarin::db
