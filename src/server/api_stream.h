#pragma once
// An API answer written while its rows are read, for lists that grow with the user's history:
// neither the rows nor a JSON tree nor the whole text is ever held, only the piece in hand.
#include <memory>
#include <string>
#include <utility>

#include "backend/row_cursor.h"
#include "server/api_error.h"
#include "support/error.h"

namespace kelvarin::server {

class ApiStream {
 public:
  virtual ~ApiStream() = default;
  //! Appends at least `want` bytes of the answer to `out`, or all that is left; true while more
  //! follows.
  virtual Result<bool> fill(std::string& out, size_t want) = 0;
};

using ApiStreamResult = tl::expected<std::unique_ptr<ApiStream>, ApiFailure>;

//! A JSON array of the cursor's rows, each written by `write(out, row)`. A cursor is anything
//! whose next() gives Result<std::optional<T>>: the next row, nullopt after the last.
template <typename T, typename Cursor = backend::RowCursor<T>>
class JsonArrayStream final : public ApiStream {
 public:
  using Write = void (*)(std::string& out, const T& row);
  JsonArrayStream(Cursor rows, Write write) : rows_(std::move(rows)), write_(write) {}

  Result<bool> fill(std::string& out, size_t want) override {
    const size_t target = out.size() + want;
    if (ended_) return false;
    if (!started_) {
      out += '[';
      started_ = true;
    }
    while (out.size() < target) {
      auto row = rows_.next();
      if (!row) return fail(std::move(row.error()));
      if (!*row) {
        out += ']';
        ended_ = true;
        return false;
      }
      if (count_++ > 0) out += ',';
      write_(out, **row);
    }
    return true;
  }

 private:
  Cursor rows_;
  Write write_;
  size_t count_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace kelvarin::server
