#pragma once
// The connections of the local server. One thread waits on every socket at once and reads each
// request whole before a worker sees it, so idle, slow or half-sent requests hold no worker. A
// request's head is checked as soon as it is whole (RequestLimits::check_head), before any of its
// body is awaited; a head must arrive within a short deadline, the whole request within one that
// grows with what it has sent. Over a connection limit, a connection whose head has not passed
// makes room (one already refused, then a half-sent head, then an idle one, oldest first); a
// request whose head passed is never closed for another connection. Every loopback program is
// one peer, so the limits cannot tell callers apart: what the head proves is what counts.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/request_framing.h"
#include "support/error.h"

namespace kelvarin::server {

struct ConnectionLimits {
  size_t workers = 16;
  size_t per_peer = 128;
  size_t total = 1024;
  //! From a request's first byte to the end of its head.
  std::chrono::milliseconds head_deadline{2000};
  //! From a request's first byte to its last, plus the time its bytes so far need at
  //! `min_bytes_per_second`.
  std::chrono::milliseconds request_deadline{10000};
  //! A large body that keeps arriving at least this fast is not cut; a trickle still is.
  size_t min_bytes_per_second = 1 << 20;
  //! How long a connection may wait for its first or next request.
  std::chrono::milliseconds idle_timeout{5000};
  RequestLimits request;
};

class ConnectionLoop {
 public:
  //! Answers one whole request on `fd`; false closes the connection. `continue_sent`: the
  //! interim "100 Continue" went out already.
  using Serve = std::function<bool(int fd, std::string_view request, bool continue_sent)>;
  //! The whole answer that refuses a request before it is served.
  using Refuse = std::function<std::string(int status, const std::string& message)>;

  //! Takes over `listen_fd` (a bound, listening socket).
  ConnectionLoop(int listen_fd, ConnectionLimits limits, Serve serve, Refuse refuse);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  Result<void> start();
  //! Closes every connection: a running handler finishes, an answer still being written is cut.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! Writes all of `data` to a non-blocking socket by `deadline`; false when it could not.
bool send_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

}  // namespace kelvarin::server
