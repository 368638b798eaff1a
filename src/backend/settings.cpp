#include "backend/settings.h"

#include <charconv>

namespace kelvarin {

std::string get_setting(const DbHandle& db, const std::string& key) {
  auto v = db.pool->with([&](db::Connection& c) { return c.query_text("SELECT value FROM settings WHERE key = ?", {key}); });
  return v && *v ? **v : std::string();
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
  auto r = db.pool->with([&](db::Connection& c) {
    return c.execute(
        "INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value, updated_at = CURRENT_TIMESTAMP",
        {id, key, value});
  });
  if (!r) return fail(r.error());
  return {};
}

std::map<std::string, std::string> get_all_settings(const DbHandle& db) {
  std::map<std::string, std::string> out;
  auto r = db.pool->with([&](db::Connection& c) {
    return c.query("SELECT key, value FROM settings", {}, [&](const db::Row& row) {
      out[row.text(0)] = row.text(1);
      return true;
    });
  });
  if (!r) return {};
  return out;
}

}  // namespace kelvarin
