#pragma once
// Thin RAII layer over the SQLite C API. Every value is bound; SQL text is never built from input.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/value.h"
#include "support/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvarin::db {

class Statement;

//! One row of a running statement; columns by index or by name.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  //! With the statement's column names read once, so a lookup by name asks SQLite nothing.
  Row(sqlite3_stmt* stmt, const std::vector<std::string>* names) : stmt_(stmt), names_(names) {}
  int column_count() const;
  //! Index of the named column, or -1.
  int index(std::string_view name) const;
  bool is_null(int i) const;
  //! SQLite storage class of the value in column i.
  enum class Storage { kInteger, kReal, kText, kBlob, kNull };
  Storage storage(int i) const;
  int64_t i64(int i) const;
  double f64(int i) const;
  std::string text(int i) const;
  //! The text of column i without a copy: valid until the next step or column read of this row.
  std::string_view text_view(int i) const;
  std::string blob(int i) const;

  bool has(std::string_view name) const { return index(name) >= 0; }
  bool is_null(std::string_view name) const;
  //! Column by name; a missing column or NULL reads as nullopt.
  std::optional<int64_t> opt_i64(std::string_view name) const;
  std::optional<std::string> opt_text(std::string_view name) const;
  //! Column by name; missing or NULL reads as the fallback.
  std::string text_or(std::string_view name, std::string fallback = {}) const;

 private:
  sqlite3_stmt* stmt_;
  const std::vector<std::string>* names_ = nullptr;
  // Decoders mostly ask for the columns in their order: the one after the last found is tried first.
  mutable size_t next_ = 0;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_), names_(std::move(o.names_)) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  //! Binds parameter `index` (1-based).
  Result<void> bind(int index, const Value& value);
  Result<void> bind_all(const std::vector<Value>& values);
  //! Runs one step: true when a row is ready, false when done.
  Result<bool> step();
  //! The current row; call after step() gave true.
  Row row() const;
  void reset();

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Column names, read at the first row of a run (after any re-preparation at the first step).
  mutable std::vector<std::string> names_;
};

class Connection {
 public:
  //! Opens (and with `create` creates) the database file. Applies no pragma. The connection is
  //! used by one thread at a time.
  static Result<std::unique_ptr<Connection>> open(const std::string& path, bool create = true);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  //! Runs one or more statements without parameters.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  //! Runs one statement with parameters; returns the number of rows changed.
  Result<int64_t> execute(std::string_view sql, const std::vector<Value>& params = {});
  //! Runs a query and calls `on_row` for each row; stops early when it returns false.
  Result<void> query(std::string_view sql, const std::vector<Value>& params,
                     const std::function<bool(const Row&)>& on_row);
  //! The first row's first column as text, or nullopt when there is no row.
  Result<std::optional<std::string>> query_text(std::string_view sql, const std::vector<Value>& params = {});
  Result<std::optional<int64_t>> query_i64(std::string_view sql, const std::vector<Value>& params = {});

  //! Runs `body` inside BEGIN IMMEDIATE / COMMIT; rolls back when it fails.
  Result<void> transaction(const std::function<Result<void>()>& body);

  int64_t changes() const;
  sqlite3* raw() { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

//! Connection settings applied to every connection that a pool opens.
struct ConnectOptions {
  std::string path;
  bool create = true;
  std::string journal_mode = "WAL";
  std::string synchronous = "NORMAL";
  std::chrono::milliseconds busy_timeout{30000};
  bool foreign_keys = true;
};

//! A pool of at most one connection: every database operation of the process runs on it, one
//! after another, served first come, first served.
class Pool {
 public:
  struct Options {
    std::chrono::milliseconds acquire_timeout{30000};
    std::chrono::seconds idle_timeout{600};
    std::chrono::seconds max_lifetime{1800};
  };
  class Lease {
   public:
    Lease(Pool* pool, Connection* conn) : pool_(pool), conn_(conn) {}
    Lease(Lease&& o) noexcept : pool_(o.pool_), conn_(o.conn_) { o.pool_ = nullptr; }
    Lease(const Lease&) = delete;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_; }

   private:
    Pool* pool_;
    Connection* conn_;
  };

  //! Opens the pool and its first connection at once (so an unusable file fails here).
  static Result<std::shared_ptr<Pool>> open(ConnectOptions connect, Options options);
  static Result<std::shared_ptr<Pool>> open(ConnectOptions connect) { return open(std::move(connect), Options{}); }
  ~Pool();

  //! Waits for the connection (up to the acquire time-out).
  Result<Lease> acquire();
  //! Acquires, runs `fn` on the connection, releases.
  template <typename F>
  auto with(F&& fn) -> decltype(fn(std::declval<Connection&>())) {
    auto lease = acquire();
    if (!lease) return tl::unexpected<Error>(lease.error());
    return fn(**lease);
  }

  const ConnectOptions& connect_options() const { return connect_; }

 private:
  struct State;
  Pool(ConnectOptions connect, Options options);
  Result<void> ensure_connection();
  void release();
  ConnectOptions connect_;
  Options options_;
  std::unique_ptr<State> state_;
};

//! Opens a connection and applies the connect options' pragmas.
Result<std::unique_ptr<Connection>> open_configured(const ConnectOptions& options);

}  // namespace kelvarin::db
