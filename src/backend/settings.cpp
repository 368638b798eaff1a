#include "backend/settings.h"

#include <charconv>

namespace kelvarin {

namespace {
constexpr const char* kUpsert =
    "INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value, updated_at = CURRENT_TIMESTAMP";
}  // namespace

std::string get_setting_on(db::Connection& conn, const std::string& key) {
  std::string out;
  // A value that is not stored as text counts as unreadable, like a failed query: empty.
  (void)conn.query("SELECT value FROM settings WHERE key = ?", {key}, [&](const db::Row& row) {
    if (row.storage(0) == db::Row::Storage::kText) out = row.text(0);
    return false;
  });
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

std::optional<int64_t> parse_i64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse with the sign attached so that INT64_MIN fits.
  std::string s = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t out = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return out;
}

int64_t get_setting_i64(const DbHandle& db, const std::string& key, int64_t fallback) {
  return parse_i64(get_setting(db, key)).value_or(fallback);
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
  if (!r || !readable) return {};
  return out;
}

}  // namespace kelvarin
