#include "server/answer_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvarin::server {

namespace {

Error io_error(const char* what) { return Error(std::string(what) + ": " + std::strerror(errno)); }

// A file no other process can open, gone from the folder from the start: the kernel frees it when
// the answer ends, however it ends.
Result<int> open_unnamed_file() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Some file systems have no unnamed files: a named one, unlinked at once.
  std::string name = (dir / "kelvarin-answer-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(io_error("cannot make a file for the answer"));
  ::unlink(name.c_str());
  return fd;
}

// The file written once, then read back from its start.
class FileStream final : public ApiStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { ::close(fd_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool append(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
      size_ += static_cast<size_t>(n);
    }
    return true;
  }

  Result<bool> fill(std::string& out, size_t want) override {
    const size_t take = std::min(want, size_ - offset_);
    const size_t at = out.size();
    out.resize(at + take);
    size_t got = 0;
    while (got < take) {
      ssize_t n = ::pread(fd_, out.data() + at + got, take - got, static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        out.resize(at + got);
        return fail(io_error("cannot read the answer back"));
      }
      got += static_cast<size_t>(n);
    }
    offset_ += take;
    return offset_ < size_;
  }

 private:
  int fd_;
  size_t size_ = 0;
  size_t offset_ = 0;
};

}  // namespace

Result<std::unique_ptr<ApiStream>> spool_answer(ApiStream& stream, size_t piece) {
  auto fd = open_unnamed_file();
  if (!fd) return fail(fd.error());
  auto file = std::make_unique<FileStream>(*fd);
  std::string buffer;
  for (;;) {
    buffer.clear();
    auto more = stream.fill(buffer, piece);
    if (!more) return fail(std::move(more.error()));
    if (!file->append(buffer)) return fail(io_error("cannot write the answer aside"));
    if (!*more) return std::unique_ptr<ApiStream>(std::move(file));
  }
}

}  // namespace kelvarin::server
