#pragma once
// The rest of a long answer read into an unlinked temporary file before any of it is sent. The
// rows are read at the database's pace, and the one connection goes back to the pool before the
// answer waits on its reader: a client that stops reading holds its own socket, nothing else.
// One statement reads them all, so the answer is one consistent view of the rows.
#include <cstddef>
#include <memory>

#include "server/api_stream.h"
#include "support/error.h"

namespace kelvarin::server {

//! Reads `stream` to its end, `piece` bytes at a time, into a file; the returned stream gives the
//! same bytes back. A failure of the stream is this call's failure, before anything is sent.
Result<std::unique_ptr<ApiStream>> spool_answer(ApiStream& stream, size_t piece);

}  // namespace kelvarin::server
