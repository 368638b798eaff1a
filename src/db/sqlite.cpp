/*
 * Wraps SQLite's C API in typed results and shares one connection between threads by lease. A
 * caller leases the connection from the pool, which opens or replaces it through open_configured;
 * SQL then runs through prepare, bind, step and row, and the end of the lease wakes the waiters.
 * Failures of opening, preparing, binding and stepping become an Error in sqlite_error, which also
 * gives back the disk reserve when the disk is full. The connection is opened without SQLite's own
 * lock, so the pool's busy flag is what keeps two threads off it.
 */
#include "db/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "support/log_failure.h"

namespace kelvarin::db {

namespace {
// A row that names a missing record, or leaves out or repeats what must be given and unique, was
// built from the caller's values; a repeated key or a full disk is ours.
ErrorKind error_kind(sqlite3* db) {
  if (!db) return ErrorKind::kFailure;
  // The plain result is SQLITE_CONSTRAINT (19) for each of these, so only the extended code tells
  // them apart. A repeated primary key has an extended code of its own and falls to the default.
  switch (sqlite3_extended_errcode(db)) {
    case SQLITE_CONSTRAINT_FOREIGNKEY:
    case SQLITE_CONSTRAINT_NOTNULL:
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_UNIQUE:
      return ErrorKind::kInvalidInput;
    default:
      return ErrorKind::kFailure;
  }
}

// Room kept beside the database file for the writes that record a failure. When the disk fills,
// the first write refused for want of room gives it back, so a run and its job can still be ended
// "failed" instead of staying "running". The next connection takes it again once there is room.
constexpr off_t kReserveBytes = 1024 * 1024;

std::string reserve_path(sqlite3* db) {
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  if (!file || !*file) return {};  // a database in memory needs no room
  return std::string(file) + "-reserve";
}

void keep_reserve(sqlite3* db) {
  const std::string path = reserve_path(db);
  if (path.empty()) return;
  // Opened without O_TRUNC, so a reserve that is already there keeps its blocks and passes the
  // size test below.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  const bool kept = ::fstat(fd, &st) == 0 && st.st_size >= kReserveBytes;
  // Allocated, not merely sized: a sparse file would keep no room at all.
  const bool taken = kept || ::posix_fallocate(fd, 0, kReserveBytes) == 0;
  ::close(fd);
  // A reserve that could not be filled is removed, so it does not hold the little room that is
  // left.
  if (!taken) ::unlink(path.c_str());
}

void release_reserve(sqlite3* db) {
  if (const std::string path = reserve_path(db); !path.empty()) ::unlink(path.c_str());
}

// Call this straight after the failing call: the message and extended code are those of the
// connection's latest call, and another call in between would replace them.
Error sqlite_error(sqlite3* db, int rc) {
  // The low byte of a result is its primary code: SQLITE_CONSTRAINT_FOREIGNKEY, 787, gives 787 &
  // 0xff = 19. Masking lets any extended form of SQLITE_FULL match too.
  if ((rc & 0xff) == SQLITE_FULL || (db && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL)) release_reserve(db);
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  std::string text = fmt::format("error returned from database: ({}) {}", rc, msg ? msg : "unknown");
  if (db && sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_FOREIGNKEY)
    text += " (a record it refers to does not exist)";
  return Error(error_kind(db), std::move(text));
}
}  // namespace

// ---- Row ---------------------------------------------------------------------------------

int Row::column_count() const { return sqlite3_column_count(stmt_); }

// Gives -1 for an unknown name. With cached names, next_ points just past the last match, so
// columns read in select order are found with one comparison each; any other order falls back to a
// scan from the first column.
int Row::index(std::string_view name) const {
  if (names_) {
    const size_t n = names_->size();
    if (next_ < n && (*names_)[next_] == name) return static_cast<int>(next_++);
    for (size_t i = 0; i < n; ++i) {
      if ((*names_)[i] == name) {
        next_ = i + 1;
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    const char* col = sqlite3_column_name(stmt_, i);
    if (col && name == col) return i;
  }
  return -1;
}

bool Row::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
// Reports how this value is stored, not the column's declared type. Ask before reading the value
// in another type, since SQLite leaves the type undefined after a conversion.
Row::Storage Row::storage(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
      return Storage::kInteger;
    case SQLITE_FLOAT:
      return Storage::kReal;
    case SQLITE_TEXT:
      return Storage::kText;
    case SQLITE_BLOB:
      return Storage::kBlob;
    default:
      return Storage::kNull;
  }
}

int64_t Row::i64(int i) const { return sqlite3_column_int64(stmt_, i); }
double Row::f64(int i) const { return sqlite3_column_double(stmt_, i); }

std::string Row::text(int i) const {
  // The text is fetched before its length: the fetch may convert the value to UTF-8, and the byte
  // count must be that of the converted text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// The view points into SQLite's memory and ends with the next step, reset or finalize of the
// statement, or a conversion of the same column; use text() to keep the value.
std::string_view Row::text_view(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

std::string Row::blob(int i) const {
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back
  // empty; is_null tells them apart.
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// A column that is not in the result counts as null, so a misspelt name reads as a missing value
// and not as an error.
bool Row::is_null(std::string_view name) const {
  const int i = index(name);
  return i < 0 || is_null(i);
}

std::optional<int64_t> Row::opt_i64(std::string_view name) const {
  const int i = index(name);
  if (i < 0 || is_null(i)) return std::nullopt;
  return i64(i);
}

std::optional<std::string> Row::opt_text(std::string_view name) const {
  const int i = index(name);
  if (i < 0 || is_null(i)) return std::nullopt;
  return text(i);
}

// The fallback stands in for NULL or a missing column; a stored empty text is returned as it is.
std::string Row::text_or(std::string_view name, std::string fallback) const {
  auto v = opt_text(name);
  return v ? std::move(*v) : std::move(fallback);
}

// ---- Statement ---------------------------------------------------------------------------

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    names_ = std::move(o.names_);
    // Without this both objects would finalize the same statement.
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy text and blobs, so the value may go
// away once this returns.
Result<void> Statement::bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<Null>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (auto* s = std::get_if<std::string>(&value)) {
    rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (auto* b = std::get_if<Blob>(&value)) {
    rc = sqlite3_bind_blob64(stmt_, index, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

// values[0] goes to parameter 1. A value too many fails in bind; a parameter left without one
// reads as NULL on a fresh statement.
Result<void> Statement::bind_all(const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (auto r = bind(static_cast<int>(i + 1), values[i]); !r) return r;
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(db_, rc));
}

// Column names are read once, at the first row, and reused for the later ones. The Row points at
// this statement's names_, so it must not outlive the statement.
Row Statement::row() const {
  if (names_.empty()) {
    const int n = sqlite3_column_count(stmt_);
    names_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      names_.emplace_back(name ? name : "");
    }
  }
  return Row(stmt_, &names_);
}

void Statement::reset() {
  names_.clear();
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; without this a parameter not bound again would carry its
  // old value into the next run.
  sqlite3_clear_bindings(stmt_);
}

// ---- Connection --------------------------------------------------------------------------

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, bool create) {
  sqlite3* db = nullptr;
  // One thread at a time (the pool leases the connection): SQLite's own lock around every
  // column read would only cost.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (create) {
    flags |= SQLITE_OPEN_CREATE;
    // The file is made here, owner-only, before SQLite would make it by the umask; its journal
    // and write-ahead files take the database file's mode.
    if (!path.empty() && path.front() != ':' && path.rfind("file:", 0) != 0) {
      // O_EXCL creates the file or leaves an existing one untouched. A failure is passed over
      // here, because sqlite3_open_v2 then meets the same path and reports its own error.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
  }
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle that holds the message, so the error is built
    // first and the handle closed after.
    Error e = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(e));
  }
  // Calls return primary codes, so a missing foreign record shows as (19) in the message; the
  // finer code is asked for where it matters.
  sqlite3_extended_result_codes(db, 0);
  return std::unique_ptr<Connection>(new Connection(db));
}

// With close_v2, a statement that outlives the connection stays valid to finalize, and SQLite
// frees the handle after the last one.
Connection::~Connection() { sqlite3_close_v2(db_); }

// Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements leave the number alone,
// so after a CREATE TABLE it is still that of an earlier write.
int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// Runs the statements of the text one after another, dropping any rows, and stops at the first
// that fails; those before it stay done unless a transaction is open.
Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated text.
  std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(fmt::format("error returned from database: ({}) {}", rc, msg));
  }
  return {};
}

// Compiles only the first statement of the text; several at once belong in exec().
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return Statement(db_, stmt);
}

Result<int64_t> Connection::execute(std::string_view sql, const std::vector<Value>& params) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(params); !r) return fail(r.error());
  // Stepped to the end even if rows come back, since the statement is complete only at
  // SQLITE_DONE.
  while (true) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
  }
  return changes();
}

Result<void> Connection::query(std::string_view sql, const std::vector<Value>& params,
                               const std::function<bool(const Row&)>& on_row) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(params); !r) return r;
  while (true) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return {};
    // A false from on_row ends the query early; leaving the function finalizes the statement,
    // which ends its read.
    if (!on_row(stmt->row())) return {};
  }
}

// Looks at the first row only. Both no row and a NULL in the first column give an empty optional.
Result<std::optional<std::string>> Connection::query_text(std::string_view sql, const std::vector<Value>& params) {
  std::optional<std::string> out;
  auto r = query(sql, params, [&](const Row& row) {
    if (!row.is_null(0)) out = row.text(0);
    return false;
  });
  if (!r) return fail(r.error());
  return out;
}

Result<std::optional<int64_t>> Connection::query_i64(std::string_view sql, const std::vector<Value>& params) {
  std::optional<int64_t> out;
  auto r = query(sql, params, [&](const Row& row) {
    if (!row.is_null(0)) out = row.i64(0);
    return false;
  });
  if (!r) return fail(r.error());
  return out;
}

Result<void> Connection::transaction(const std::function<Result<void>()>& body) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not halfway through the body. SQLite refuses a BEGIN inside a transaction, so these calls
  // cannot be nested.
  if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
  auto r = body();
  if (!r) {
    // The body's error is the one returned; a failed rollback is only logged.
    log::if_failed("the transaction could not be rolled back", exec("ROLLBACK"));
    return r;
  }
  if (auto c = exec("COMMIT"); !c) {
    // A refused COMMIT can leave the transaction open, which would make the next BEGIN on this
    // connection fail.
    log::if_failed("the transaction could not be rolled back", exec("ROLLBACK"));
    return c;
  }
  return {};
}

Result<std::unique_ptr<Connection>> open_configured(const ConnectOptions& options) {
  auto conn = Connection::open(options.path, options.create);
  if (!conn) return conn;
  // Set first, so that the journal mode change already waits for a lock held by another process.
  sqlite3_busy_timeout((*conn)->raw(), static_cast<int>(options.busy_timeout.count()));
  // journal_mode is a query; the others are plain statements.
  if (auto r = (*conn)->query_text(fmt::format("PRAGMA journal_mode = {}", options.journal_mode)); !r)
    return fail(r.error());
  // synchronous and foreign_keys belong to the connection, not the file, so each new connection
  // needs them again. A value set later through exec lasts only until the pool replaces the
  // connection.
  if (auto r = (*conn)->exec(fmt::format("PRAGMA synchronous = {}", options.synchronous)); !r) return fail(r.error());
  if (auto r = (*conn)->exec(options.foreign_keys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF"); !r)
    return fail(r.error());
  keep_reserve((*conn)->raw());
  return conn;
}

// ---- Pool --------------------------------------------------------------------------------

struct Pool::State {
  // Guards the fields below. It is not held while a lease is out; busy then keeps others from the
  // connection.
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_ptr<Connection> conn;
  std::chrono::steady_clock::time_point opened_at;
  std::chrono::steady_clock::time_point released_at;
  std::deque<uint64_t> waiting;  // first come, first served
  uint64_t next_ticket = 0;
  bool busy = false;
};

Pool::Pool(ConnectOptions connect, Options options)
    : connect_(std::move(connect)), options_(options), state_(std::make_unique<State>()) {}

// Defined here because destroying the unique_ptr needs the complete State.
Pool::~Pool() = default;

Result<std::shared_ptr<Pool>> Pool::open(ConnectOptions connect, Options options) {
  std::shared_ptr<Pool> pool(new Pool(std::move(connect), options));
  // Connecting at once makes a bad path fail here instead of at the first lease. No lock is
  // needed, as no one else has the pool yet.
  if (auto r = pool->ensure_connection(); !r) return fail(r.error());
  return pool;
}

// Apart from open(), the caller must hold the mutex and have set busy, since the connection may be
// destroyed here. With an idle_timeout of 10 minutes, one released 11 minutes ago is replaced.
Result<void> Pool::ensure_connection() {
  const auto now = std::chrono::steady_clock::now();
  if (state_->conn) {
    const bool idle_too_long = now - state_->released_at > options_.idle_timeout;
    const bool too_old = now - state_->opened_at > options_.max_lifetime;
    if (!idle_too_long && !too_old) return {};
    // The old connection is closed before the new one opens. If opening fails, conn stays null and
    // the next lease tries again.
    state_->conn.reset();
  }
  auto conn = open_configured(connect_);
  if (!conn) return fail(conn.error());
  state_->conn = std::move(*conn);
  state_->opened_at = now;
  state_->released_at = now;
  return {};
}

// Waiters are served by ticket. There is one connection, so a thread that asks again while holding
// a lease waits for itself until the timeout.
Result<Pool::Lease> Pool::acquire() {
  std::unique_lock lock(state_->mutex);
  const uint64_t ticket = state_->next_ticket++;
  state_->waiting.push_back(ticket);
  const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
  const bool ok =
      state_->cv.wait_until(lock, deadline, [&] { return !state_->busy && state_->waiting.front() == ticket; });
  state_->waiting.erase(std::find(state_->waiting.begin(), state_->waiting.end(), ticket));
  if (!ok) {
    // If tickets 5, 6 and 7 wait and 5 gives up, 6 is now in front and must be woken to notice it.
    state_->cv.notify_all();
    return fail("pool timed out while waiting for an open connection");
  }
  state_->busy = true;
  if (auto r = ensure_connection(); !r) {
    // Left set, busy would shut out all later callers, as no lease exists to release it.
    state_->busy = false;
    state_->cv.notify_all();
    return fail(r.error());
  }
  return Lease(this, state_->conn.get());
}

void Pool::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->busy = false;
    state_->released_at = std::chrono::steady_clock::now();
  }
  // Only the front ticket can go on. Waking a single waiter might pick another, which would sleep
  // again while the front one was never told.
  state_->cv.notify_all();
}

Pool::Lease::~Lease() {
  if (pool_) pool_->release();
}

}  // namespace kelvarin::db
