#pragma once
// The connections of the local server. One thread waits on every socket at once and reads each
// request whole before a worker sees it, so idle, slow or half-sent requests hold no worker; a
// request must arrive whole within a deadline that grows with what it has sent, and one peer may
// hold only so many connections. Over a limit the oldest idle connection (no request begun, or
// refused already) makes room; when there is none the new connection is refused. A request that
// has begun to arrive or is being answered is never closed for another connection: every loopback
// program is one peer, and none may cut another's upload by opening connections.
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
  //! From a request's first byte (or the connection's start) to its last, plus the time its
  //! bytes so far need at `min_bytes_per_second`.
  std::chrono::milliseconds request_deadline{10000};
  //! A large body that keeps arriving at least this fast is not cut; a trickle still is.
  size_t min_bytes_per_second = 1 << 20;
  //! How long a kept-alive connection may wait for its next request.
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
  //! Closes every connection; requests being answered finish first.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! Writes all of `data` to a non-blocking socket by `deadline`; false when it could not.
bool send_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

}  // namespace kelvarin::server
