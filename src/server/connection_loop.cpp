#include "server/connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/log.h"

namespace kelvarin::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// A refused request's sender may still be sending; reading on for a moment lets it see the answer
// instead of a reset.
constexpr std::chrono::milliseconds kLinger{1000};
// What a kept-alive connection keeps of its read buffer between requests.
constexpr size_t kKeptBuffer = 256 * 1024;

std::string peer_of(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

struct ConnectionLoop::Impl {
  enum class State { kReading, kBusy, kDraining };
  struct Conn {
    int fd = -1;
    std::string peer;
    uint64_t order = 0;  // accept order: the lowest is the oldest
    State state = State::kReading;
    std::string buffer;
    size_t resume = 0;
    size_t length = 0;  // kBusy: bytes of the request being served
    bool continue_sent = false;
    bool head_whole = false;  // the request's head has arrived and passed its check
    Clock::time_point deadline;
    Clock::time_point since;  // kReading: the request's first byte, or the connection's start
  };

  int listen_fd;
  ConnectionLimits limits;
  Serve serve;
  Refuse refuse;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::thread loop;
  std::vector<std::thread> workers;
  bool listening = true;

  // Loop thread only.
  std::map<int, std::unique_ptr<Conn>> conns;
  std::map<std::string, size_t> per_peer;
  uint64_t next_order = 0;

  // Shared with the workers.
  std::mutex mutex;
  std::condition_variable ready_changed;
  std::deque<Conn*> ready;
  std::deque<std::pair<Conn*, bool>> done;  // served connections and whether to keep them
  bool stopping = false;

  Impl(int fd, ConnectionLimits l, Serve s, Refuse r)
      : listen_fd(fd), limits(std::move(l)), serve(std::move(s)), refuse(std::move(r)) {}

  ~Impl() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void wake() {
    uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  void watch(Conn& c, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
  }

  void close_conn(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    if (--per_peer[it->second->peer] == 0) per_peer.erase(it->second->peer);
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    conns.erase(it);
  }

  // Whether bytes wait unread in the kernel for this connection.
  static bool queued(const Conn& c) {
    int bytes = 0;
    return ::ioctl(c.fd, FIONREAD, &bytes) == 0 && bytes > 0;
  }

  // Which connection makes room first: one refused already, then a head still arriving (whose
  // sender has proved nothing yet), then one waiting for a request. A request whose head passed,
  // or whose answer is being written, is never cut for another connection.
  enum Rank { kRefusedRank, kHalfHeadRank, kWaitingRank, kKeptRank };
  static Rank rank(const Conn& c) {
    if (c.state == State::kDraining) return kRefusedRank;
    if (c.state != State::kReading || c.head_whole) return kKeptRank;
    return c.buffer.empty() ? kWaitingRank : kHalfHeadRank;
  }

  // Closes the connection that makes room first (of `peer`, or of anyone when null).
  bool evict_oldest(const std::string* peer) {
    for (;;) {
      Conn* first = nullptr;
      for (auto& [fd, c] : conns) {
        if (peer && c->peer != *peer) continue;
        const Rank r = rank(*c);
        if (r == kKeptRank) continue;
        if (!first || r < rank(*first) || (r == rank(*first) && c->order < first->order)) first = c.get();
      }
      if (!first) return false;
      // A request that already waits in the kernel is read before it is judged: a whole head
      // there is kept like any other.
      if (rank(*first) == kWaitingRank && queued(*first)) {
        const int fd = first->fd;
        read_from(*first);
        auto it = conns.find(fd);
        if (it == conns.end()) return true;  // its sender had closed it
        if (rank(*it->second) != kWaitingRank) continue;
      }
      close_conn(first->fd);
      return true;
    }
  }

  void accept_all() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if ((errno == EMFILE || errno == ENFILE) && evict_oldest(nullptr)) continue;
        if (errno == EMFILE || errno == ENFILE) pause_accepting();
        return;
      }
      // Headers and body go out in separate writes; without this, Nagle's algorithm holds the body
      // until the client's delayed ACK (about 40 ms on every answer).
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->peer = peer_of(fd);
      c->order = next_order++;
      c->since = Clock::now();
      c->deadline = c->since + limits.idle_timeout;
      if (per_peer[c->peer] >= limits.per_peer && !evict_oldest(&c->peer)) {
        ::close(fd);
        continue;
      }
      if (conns.size() >= limits.total && !evict_oldest(nullptr)) {
        ::close(fd);
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
      ++per_peer[c->peer];
      conns.emplace(fd, std::move(c));
    }
  }

  // Out of descriptors and nothing to give back: stop accepting for a moment instead of spinning.
  Clock::time_point accept_again{};
  void pause_accepting() {
    if (!listening) return;
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
    listening = false;
    accept_again = Clock::now() + std::chrono::milliseconds(100);
  }
  void resume_accepting() {
    if (listening || Clock::now() < accept_again) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
    listening = true;
  }

  void refuse_conn(Conn& c, int status, const std::string& message) {
    send_all(c.fd, refuse(status, message), Clock::now() + std::chrono::milliseconds(200));
    ::shutdown(c.fd, SHUT_WR);
    c.state = State::kDraining;
    c.buffer.clear();
    c.buffer.shrink_to_fit();
    c.deadline = Clock::now() + kLinger;
  }

  // What the bytes read so far make of the connection's request.
  void frame(Conn& c) {
    RequestFrame f = frame_request(c.buffer, limits.request, c.resume);
    switch (f.state) {
      case RequestFrame::State::kIncomplete:
        c.resume = f.resume;
        c.head_whole = f.head_whole;
        // A body of a known length gets its room once: growing by doubling would copy it over and
        // over and hold twice its size at the end.
        if (f.expected_length > c.buffer.capacity()) c.buffer.reserve(f.expected_length);
        c.deadline = reading_deadline(c);
        // Only a head that passed its check is invited to send its body.
        if (f.expects_continue && !c.continue_sent) {
          c.continue_sent = true;
          send_all(c.fd, kContinue, Clock::now() + std::chrono::milliseconds(200));
        }
        return;
      case RequestFrame::State::kRefused:
        refuse_conn(c, f.status, f.message);
        return;
      case RequestFrame::State::kComplete:
        c.state = State::kBusy;
        c.length = f.length;
        watch(c, 0);
        {
          std::lock_guard lock(mutex);
          ready.push_back(&c);
        }
        ready_changed.notify_one();
        return;
    }
  }

  // A head has a short deadline of its own: it is one write for any real client. A large request
  // on a busy machine needs longer than the deadline; each byte buys time at the minimum rate,
  // so only a sender slower than that rate is cut (and the body cap bounds it).
  Clock::time_point reading_deadline(const Conn& c) const {
    if (!c.head_whole) return c.since + limits.head_deadline;
    const auto earned =
        std::chrono::milliseconds(c.buffer.size() * 1000 / std::max<size_t>(limits.min_bytes_per_second, 1));
    return c.since + limits.request_deadline + earned;
  }

  void read_from(Conn& c) {
    char chunk[65536];
    // A bounded share per round, so one fast sender does not starve the others.
    for (int round = 0; round < 16; ++round) {
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        if (c.state != State::kReading) continue;  // refused: what still comes is dropped
        if (c.buffer.empty()) c.since = Clock::now();
        c.buffer.append(chunk, static_cast<size_t>(n));
        // Until its head has passed, a request is framed at every read, so a refused one keeps
        // no more of its body than one read.
        if (!c.head_whole) frame(c);
        if (c.state == State::kBusy) return;  // a worker reads the buffer now
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      close_conn(c.fd);  // closed by the peer, or failed
      return;
    }
    if (c.state == State::kReading && c.head_whole) frame(c);
  }

  void take_served() {
    std::deque<std::pair<Conn*, bool>> served;
    {
      std::lock_guard lock(mutex);
      served.swap(done);
    }
    for (auto [c, keep] : served) {
      if (!keep) {
        close_conn(c->fd);
        continue;
      }
      c->buffer.erase(0, c->length);
      // A large upload's room is not kept for the small requests that follow on the connection.
      if (c->buffer.capacity() > kKeptBuffer) c->buffer.shrink_to_fit();
      c->state = State::kReading;
      c->resume = 0;
      c->length = 0;
      c->continue_sent = false;
      c->head_whole = false;
      c->since = Clock::now();
      c->deadline = c->buffer.empty() ? c->since + limits.idle_timeout : reading_deadline(*c);
      watch(*c, EPOLLIN | EPOLLRDHUP);
      if (!c->buffer.empty()) frame(*c);  // a pipelined request
    }
  }

  int next_timeout_ms() {
    auto now = Clock::now();
    auto first = now + std::chrono::seconds(1);
    for (auto& [fd, c] : conns) {
      if (c->state != State::kBusy && c->deadline < first) first = c->deadline;
    }
    if (!listening && accept_again < first) first = accept_again;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count();
    return ms < 0 ? 0 : static_cast<int>(ms) + 1;
  }

  void close_expired() {
    auto now = Clock::now();
    std::vector<int> expired;
    for (auto& [fd, c] : conns) {
      if (c->state != State::kBusy && c->deadline <= now) expired.push_back(fd);
    }
    for (int fd : expired) close_conn(fd);
  }

  void run() {
    std::vector<epoll_event> events(256);
    for (;;) {
      int n = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), next_timeout_ms());
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == wake_fd) {
          uint64_t count = 0;
          (void)!::read(wake_fd, &count, sizeof count);
        } else if (fd == listen_fd) {
          accept_all();
        } else if (auto it = conns.find(fd); it != conns.end() && it->second->state != State::kBusy) {
          read_from(*it->second);
        }
      }
      take_served();
      close_expired();
      resume_accepting();
    }
  }

  void work() {
    for (;;) {
      Conn* c = nullptr;
      {
        std::unique_lock lock(mutex);
        ready_changed.wait(lock, [&] { return stopping || !ready.empty(); });
        if (ready.empty()) return;
        c = ready.front();
        ready.pop_front();
      }
      bool keep = false;
      try {
        keep = serve(c->fd, std::string_view(c->buffer).substr(0, c->length), c->continue_sent);
      } catch (const std::exception& e) {
        // note: the server's own guard answers; this only keeps the worker alive
        log::error("a connection ended by an uncaught exception: {}", e.what());
      } catch (...) {
        log::error("a connection ended by an uncaught exception of an unknown type");
      }
      {
        std::lock_guard lock(mutex);
        done.emplace_back(c, keep);
      }
      wake();
    }
  }
};

ConnectionLoop::ConnectionLoop(int listen_fd, ConnectionLimits limits, Serve serve, Refuse refuse)
    : impl_(std::make_unique<Impl>(listen_fd, std::move(limits), std::move(serve), std::move(refuse))) {}

ConnectionLoop::~ConnectionLoop() { stop(); }

Result<void> ConnectionLoop::start() {
  Impl& s = *impl_;
  s.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s.epoll_fd < 0 || s.wake_fd < 0) return fail("cannot wait on the server's connections");
  fcntl(s.listen_fd, F_SETFL, fcntl(s.listen_fd, F_GETFL) | O_NONBLOCK);
  for (int fd : {s.listen_fd, s.wake_fd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) return fail("cannot wait on the server's connections");
  }
  for (size_t i = 0; i < std::max<size_t>(1, s.limits.workers); ++i) s.workers.emplace_back([&s] { s.work(); });
  s.loop = std::thread([&s] { s.run(); });
  return {};
}

void ConnectionLoop::stop() {
  Impl& s = *impl_;
  if (!s.loop.joinable()) return;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.wake();
  s.ready_changed.notify_all();
  s.loop.join();
  // An answer still being written to a client that reads slowly, or not at all, would hold its
  // worker until the write deadline: the program ends now, so its sockets end now too.
  for (auto& [fd, c] : s.conns) {
    if (c->state == Impl::State::kBusy) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : s.workers) t.join();
  s.workers.clear();
  while (!s.conns.empty()) s.close_conn(s.conns.begin()->first);
}

}  // namespace kelvarin::server
