#pragma once
// Rows handed out one at a time, for answers written out while they are read: a long list never
// lies whole in memory. The cursor holds the pool's one connection until its last row (or until
// it ends), so its reader must drain it without waiting on anything else: not on a client that
// reads the answer.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db_handle.h"
#include "db/sqlite.h"
#include "support/error.h"

namespace kelvarin::backend {

template <typename T>
class RowCursor {
 public:
  using Decode = Result<T> (*)(const db::Row&);

  //! Prepares `sql` with `params` on the pool's connection, which it keeps from here on.
  static Result<RowCursor> open(const DbHandle& db, std::string_view sql, const std::vector<db::Value>& params,
                                Decode decode) {
    auto lease = db.pool->acquire();
    if (!lease) return fail(lease.error());
    auto statement = (**lease).prepare(sql);
    if (!statement) return fail(statement.error());
    if (auto bound = statement->bind_all(params); !bound) return fail(bound.error());
    return RowCursor(db.pool, std::move(*lease), std::move(*statement), decode);
  }

  RowCursor(RowCursor&&) noexcept = default;
  RowCursor& operator=(RowCursor&&) = delete;

  //! The next row decoded; nullopt after the last one, when the connection is given back.
  Result<std::optional<T>> next() {
    if (!lease_) return std::optional<T>();
    auto more = statement_.step();
    if (!more) {
      close();
      return fail(more.error());
    }
    if (!*more) {
      close();
      return std::optional<T>();
    }
    auto value = decode_(statement_.row());
    if (!value) {
      close();
      return fail(std::move(value.error()));
    }
    return std::optional<T>(std::move(*value));
  }

 private:
  RowCursor(std::shared_ptr<db::Pool> pool, db::Pool::Lease lease, db::Statement statement, Decode decode)
      : pool_(std::move(pool)),
        lease_(std::in_place, std::move(lease)),
        statement_(std::move(statement)),
        decode_(decode) {}

  // The statement is the connection's: it ends before the connection goes back to the pool.
  void close() {
    statement_ = db::Statement();
    lease_.reset();
  }

  std::shared_ptr<db::Pool> pool_;  // outlives the lease
  std::optional<db::Pool::Lease> lease_;
  db::Statement statement_;  // declared after the lease, so it is finalized first
  Decode decode_;
};

}  // namespace kelvarin::backend
