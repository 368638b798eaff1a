#include "server/answer_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// What the reading thread has written so far, shared with the sender.
struct Spool {
  explicit Spool(int fd) : fd(fd) {}
  ~Spool() { ::close(fd); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  const int fd;
  std::mutex mutex;
  std::condition_variable grown;
  size_t size = 0;
  bool ended = false;
  std::optional<Error> error;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void read_rows(Spool& spool, std::shared_ptr<ApiStream> rows, size_t piece) {
  std::string buffer;
  std::optional<Error> error;
  for (;;) {
    buffer.clear();
    auto more = rows->fill(buffer, piece);
    if (!more) {
      error = std::move(more.error());
      break;
    }
    if (!write_all(spool.fd, buffer)) {
      error = io_error("cannot write the answer aside");
      break;
    }
    {
      std::lock_guard lock(spool.mutex);
      spool.size += buffer.size();
    }
    spool.grown.notify_one();
    if (!*more) break;
  }
  rows.reset();  // the rows' connection goes back before the sender hears of the end
  {
    std::lock_guard lock(spool.mutex);
    spool.ended = true;
    spool.error = std::move(error);
  }
  spool.grown.notify_one();
}

class SpooledStream final : public ApiStream {
 public:
  explicit SpooledStream(std::shared_ptr<Spool> spool) : spool_(std::move(spool)) {}

  Result<bool> fill(std::string& out, size_t want) override {
    size_t written = 0;
    bool ended = false;
    bool failed = false;
    {
      std::unique_lock lock(spool_->mutex);
      spool_->grown.wait(lock, [&] { return spool_->size > offset_ || spool_->ended; });
      if (spool_->size == offset_ && spool_->error) return fail(*spool_->error);
      written = spool_->size;
      ended = spool_->ended;
      failed = spool_->error.has_value();
    }
    const size_t take = std::min(want, written - offset_);
    const size_t at = out.size();
    out.resize(at + take);
    for (size_t got = 0; got < take;) {
      ssize_t n = ::pread(spool_->fd, out.data() + at + got, take - got, static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        out.resize(at);
        return fail(io_error("cannot read the answer back"));
      }
      got += static_cast<size_t>(n);
    }
    offset_ += take;
    // Bytes written after `written` was read are not lost: the next call sees them, and a failure
    // is told once all that came before it is out.
    return !(ended && !failed && offset_ == written);
  }

 private:
  // Shared with the reading job: an answer that broke off leaves its rows to be read to their end
  // (the wait is the database's).
  std::shared_ptr<Spool> spool_;
  size_t offset_ = 0;
};

}  // namespace

struct AnswerSpooler::Impl {
  std::mutex mutex;
  std::condition_variable queued;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread thread;

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        queued.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }
};

AnswerSpooler::AnswerSpooler() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

AnswerSpooler::~AnswerSpooler() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->queued.notify_one();
  impl_->thread.join();
}

Result<std::unique_ptr<ApiStream>> AnswerSpooler::spool(std::unique_ptr<ApiStream> rows, size_t piece) {
  auto fd = open_unnamed_file();
  if (!fd) return fail(fd.error());
  auto spool = std::make_shared<Spool>(*fd);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.emplace_back([spool, rows = std::shared_ptr<ApiStream>(std::move(rows)), piece]() mutable {
      read_rows(*spool, std::move(rows), piece);
    });
  }
  impl_->queued.notify_one();
  return std::unique_ptr<ApiStream>(std::make_unique<SpooledStream>(std::move(spool)));
}

}  // namespace kelvarin::server
