/*
 * Reads and writes the key and value rows of the settings table, either on a connection the caller
 * holds or on one borrowed from the pool for the call. Most reads turn a failure into an empty
 * result, so their callers cannot tell it from a missing key; read_setting_on reports it instead.
 * Writes take an id up front and upsert by key.
 */
#include "backend/settings.h"

#include "db/sqlite.h"
#include "support/log_failure.h"
#include "support/utf8.h"

namespace kelvarin {

namespace {
// ON CONFLICT(key) needs a unique index on key. An existing row keeps its own id: the update
// touches value and updated_at, and the id passed in is dropped.
constexpr const char* kUpsert =
    "INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value, updated_at = CURRENT_TIMESTAMP";
}  // namespace

std::string get_setting_on(db::Connection& conn, const std::string& key) {
  std::string out;
  // A value that is not stored as text counts as unreadable, like a failed query: empty.
  auto read = conn.query("SELECT value FROM settings WHERE key = ?", {key}, [&](const db::Row& row) {
    if (row.storage(0) == db::Row::Storage::kText) out = row.text(0);
    return false;
  });
  log::if_failed("the setting '" + key + "' could not be read", read);
  return out;
}

Result<std::string> read_setting_on(db::Connection& conn, const std::string& key) {
  std::string out;
  bool is_text = true;
  auto read = conn.query("SELECT value FROM settings WHERE key = ?", {key}, [&](const db::Row& row) {
    is_text = row.storage(0) == db::Row::Storage::kText;
    if (is_text) out = row.text(0);
    return false;
  });
  if (!read) return fail(read.error());
  // A key without a row passes this check, because is_text is still true and the empty text is
  // valid UTF-8.
  if (!is_text || !text::is_valid_utf8(out)) return fail("the setting '" + key + "' is not stored as text");
  return out;
}

Result<void> set_setting_on(db::Connection& conn, int64_t id, const std::string& key, const std::string& value) {
  auto r = conn.execute(kUpsert, {id, key, value});
  if (!r) return fail(r.error());
  return {};
}

std::string get_setting(const DbHandle& db, const std::string& key) {
  auto v = db.pool->with([&](db::Connection& c) -> Result<std::string> { return get_setting_on(c, key); });
  return v ? *v : std::string();
}

std::string get_setting_or(const DbHandle& db, const std::string& key, const std::string& fallback) {
  std::string v = get_setting(db, key);
  return v.empty() ? fallback : v;
}

int64_t get_setting_i64(const DbHandle& db, const std::string& key, int64_t fallback) {
  return text::parse_i64(get_setting(db, key)).value_or(fallback);
}

Result<void> set_setting(const DbHandle& db, const std::string& key, const std::string& value) {
  const int64_t id = next_id(db);
  return db.pool->with([&](db::Connection& c) { return set_setting_on(c, id, key, value); });
}

std::map<std::string, std::string> get_all_settings(const DbHandle& db) {
  std::map<std::string, std::string> out;
  bool readable = true;
  auto r = db.pool->with([&](db::Connection& c) {
    return c.query("SELECT key, value FROM settings", {}, [&](const db::Row& row) {
      if (row.storage(0) != db::Row::Storage::kText || row.storage(1) != db::Row::Storage::kText) {
        readable = false;
        return false;
      }
      out[row.text(0)] = row.text(1);
      return true;
    });
  });
  // One key or value that is not text empties the whole result, so a partial map is never taken
  // for a complete one: nine good rows and one integer value give no entries, not nine.
  if (!r || !readable) return {};
  return out;
}

}  // namespace kelvarin
