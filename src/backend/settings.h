#pragma once
// Settings by key. Reads never fail: they fall back to the empty text or the caller's default.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "support/error.h"
#include "support/text.h"

namespace kelvarin {

namespace db {
class Connection;
}  // namespace db

//! The stored value, or the empty text when the key has no row or the query fails.
std::string get_setting(const DbHandle& db, const std::string& key);
//! The stored value, or `fallback` when it is empty.
std::string get_setting_or(const DbHandle& db, const std::string& key, const std::string& fallback);
//! The stored value read as a decimal 64-bit integer, or `fallback`.
int64_t get_setting_i64(const DbHandle& db, const std::string& key, int64_t fallback);
Result<void> set_setting(const DbHandle& db, const std::string& key, const std::string& value);
//! Every key with its value; empty when the query fails.
std::map<std::string, std::string> get_all_settings(const DbHandle& db);

// The same reads and writes on a connection already held, for sequences that run in one
// transaction. `id` is the id a new row takes (drawn by the caller from next_id).
std::string get_setting_on(db::Connection& conn, const std::string& key);
Result<void> set_setting_on(db::Connection& conn, int64_t id, const std::string& key, const std::string& value);
//! The stored value for a decision that must not guess: the empty text when the key has no row,
//! an error when the query fails or the value is not stored as text (or not as UTF-8).
Result<std::string> read_setting_on(db::Connection& conn, const std::string& key);

}  // namespace kelvarin
