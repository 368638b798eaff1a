#pragma once
// The rest of a long answer, read into an unlinked temporary file by the spooler's thread while
// the worker sends what is there. The rows are read at the database's pace, never at the reader's:
// the one connection goes back to the pool when they end, however slowly the answer is read, and
// a client that stops reading holds its own socket and the file, nothing else. One statement reads
// them all, so the answer is one consistent view of the rows.
#include <cstddef>
#include <memory>

#include "server/api_stream.h"
#include "support/error.h"

namespace kelvarin::server {

//! The one thread that reads long answers aside. One is enough: every answer's rows are read on
//! the database's one connection, one answer after another, so more threads would only wait for
//! it; many long answers at once start no threads.
class AnswerSpooler {
 public:
  AnswerSpooler();
  //! Ends after the answers it has begun are read.
  ~AnswerSpooler();
  AnswerSpooler(const AnswerSpooler&) = delete;
  AnswerSpooler& operator=(const AnswerSpooler&) = delete;

  //! Queues `rows` to be read to their end, `piece` bytes at a time, into a file; the returned
  //! stream gives the same bytes as they come. A failure of `rows` ends the returned stream with it.
  Result<std::unique_ptr<ApiStream>> spool(std::unique_ptr<ApiStream> rows, size_t piece);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarin::server
