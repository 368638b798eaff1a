#pragma once
// Reading a file that a path from outside names (a model's reply, a message, a stored row), never
// one of the program's own database files. Closing any descriptor of a file releases every POSIX
// lock the process holds on it, SQLite's included, so those files are told apart by device and
// inode before anything opens them for reading.
#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "support/error.h"

namespace kelvarin {

//! Adds files that only their owner opens (the database and the files beside it) for the life of
//! the process. Relative paths are taken from the working directory now; a file that does not
//! exist yet is compared once it does.
void protect_own_files(const std::vector<std::string>& paths);

//! Whether `path` names a protected file (links followed); nothing is opened.
bool is_protected_file(const std::string& path);

//! The reason `open_outside_file` gives for a protected file.
inline constexpr const char* kProtectedFileError = "it is one of the program's own database files";

//! A regular file open for reading; closed with the object.
class OutsideFile {
 public:
  OutsideFile(int fd, struct stat status) : fd_(fd), status_(status) {}
  OutsideFile(OutsideFile&& other) noexcept;
  OutsideFile& operator=(OutsideFile&& other) noexcept;
  OutsideFile(const OutsideFile&) = delete;
  OutsideFile& operator=(const OutsideFile&) = delete;
  ~OutsideFile();

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  //! The bytes from the current position on, up to the end or `most` of them.
  Result<std::string> read(size_t most = std::numeric_limits<size_t>::max());

 private:
  int fd_ = -1;
  struct stat status_ {};
};

//! Opens the regular file `path` names for reading. Fails with the system's message when it
//! cannot be opened or is a folder, "not a regular file" for any other kind, or
//! kProtectedFileError for a protected file. The
//! test is made on a handle that cannot read (and so releases no lock when closed), and the file
//! is then opened through that very handle: a path changed meanwhile changes nothing.
//! `follow_links` false: a link is not a regular file.
Result<OutsideFile> open_outside_file(const std::string& path, bool follow_links = true);

}  // namespace kelvarin
