#pragma once
// The rest of a long answer, read into an unlinked temporary file by a thread of its own while the
// worker sends what is there. The rows are read at the database's pace, never at the reader's:
// the one connection goes back to the pool when they end, however slowly the answer is read, and
// a client that stops reading holds its own socket and the file, nothing else. One statement reads
// them all, so the answer is one consistent view of the rows.
#include <cstddef>
#include <memory>

#include "server/api_stream.h"
#include "support/error.h"

namespace kelvarin::server {

//! Starts reading `rows` to their end, `piece` bytes at a time, into a file; the returned stream
//! gives the same bytes as they come. A failure of `rows` ends the returned stream with it.
Result<std::unique_ptr<ApiStream>> spool_answer(std::unique_ptr<ApiStream> rows, size_t piece);

}  // namespace kelvarin::server
