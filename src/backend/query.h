#pragma once
// Small helpers shared by the data-access files: run one statement on the pool, collect and
// decode rows. The pool holds one connection, so helpers that take a Connection& are the ones to
// use inside a transaction (never call a DbHandle helper from inside `pool->with`).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_handle.h"
#include "db/sqlite.h"
#include "support/error.h"

namespace kelvarin::backend {

//! A write that names a record which is not there: its kind and id in words, for the caller who
//! named it ("workflow 42 does not exist").
inline Error missing(std::string_view kind, int64_t id) {
  return Error(ErrorKind::kNotFound, std::string(kind) + " " + std::to_string(id) + " does not exist");
}

inline db::Value opt(const std::optional<std::string>& v) { return v ? db::Value(*v) : db::Value(db::Null{}); }
inline db::Value opt(const std::optional<int64_t>& v) { return v ? db::Value(*v) : db::Value(db::Null{}); }
inline db::Value flag(bool v) { return db::Value(int64_t{v ? 1 : 0}); }

//! Every row of the statement through `decode`; the first decode error fails the whole read.
template <typename D>
auto query_all(db::Connection& c, std::string_view sql, const std::vector<db::Value>& params, D decode)
    -> Result<std::vector<typename decltype(decode(std::declval<const db::Row&>()))::value_type>> {
  using T = typename decltype(decode(std::declval<const db::Row&>()))::value_type;
  std::vector<T> out;
  std::optional<Error> bad;
  auto r = c.query(sql, params, [&](const db::Row& row) {
    auto v = decode(row);
    if (!v) {
      bad = std::move(v.error());
      return false;
    }
    out.push_back(std::move(*v));
    return true;
  });
  if (!r) return fail(r.error());
  if (bad) return fail(std::move(*bad));
  return out;
}

//! The first row through `decode`, or nullopt when the statement yields none.
template <typename D>
auto query_optional(db::Connection& c, std::string_view sql, const std::vector<db::Value>& params, D decode)
    -> Result<std::optional<typename decltype(decode(std::declval<const db::Row&>()))::value_type>> {
  using T = typename decltype(decode(std::declval<const db::Row&>()))::value_type;
  std::optional<T> out;
  std::optional<Error> bad;
  auto r = c.query(sql, params, [&](const db::Row& row) {
    auto v = decode(row);
    if (!v)
      bad = std::move(v.error());
    else
      out = std::move(*v);
    return false;
  });
  if (!r) return fail(r.error());
  if (bad) return fail(std::move(*bad));
  return out;
}

template <typename D>
auto query_all(const DbHandle& db, std::string_view sql, const std::vector<db::Value>& params, D decode) {
  return db.pool->with([&](db::Connection& c) { return query_all(c, sql, params, decode); });
}

template <typename D>
auto query_optional(const DbHandle& db, std::string_view sql, const std::vector<db::Value>& params, D decode) {
  return db.pool->with([&](db::Connection& c) { return query_optional(c, sql, params, decode); });
}

//! Runs one statement; the number of rows changed is dropped.
inline Result<void> execute(db::Connection& c, std::string_view sql, const std::vector<db::Value>& params) {
  auto r = c.execute(sql, params);
  if (!r) return fail(r.error());
  return {};
}

inline Result<void> execute(const DbHandle& db, std::string_view sql, const std::vector<db::Value>& params) {
  return db.pool->with([&](db::Connection& c) { return execute(c, sql, params); });
}

//! Runs one statement that changes the record it names; when it changes no row, that record is
//! `missing(kind, id)`.
inline Result<void> execute_one(db::Connection& c, std::string_view sql, const std::vector<db::Value>& params,
                                std::string_view kind, int64_t id) {
  auto r = c.execute(sql, params);
  if (!r) return fail(r.error());
  if (*r == 0) return fail(missing(kind, id));
  return {};
}

inline Result<void> execute_one(const DbHandle& db, std::string_view sql, const std::vector<db::Value>& params,
                                std::string_view kind, int64_t id) {
  return db.pool->with([&](db::Connection& c) { return execute_one(c, sql, params, kind, id); });
}

//! Fails with `missing(kind, id)` unless `exists_sql` (its one parameter the id) yields a row: for
//! a write that adds to a record, which must be there first.
inline Result<void> require(db::Connection& c, std::string_view exists_sql, std::string_view kind, int64_t id) {
  auto found = c.query_i64(exists_sql, {id});
  if (!found) return fail(found.error());
  if (!*found) return fail(missing(kind, id));
  return {};
}

//! Runs `body` on the pool's connection inside one transaction.
template <typename F>
Result<void> in_transaction(const DbHandle& db, F&& body) {
  return db.pool->with([&](db::Connection& c) { return c.transaction([&] { return body(c); }); });
}

}  // namespace kelvarin::backend
