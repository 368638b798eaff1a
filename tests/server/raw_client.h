#pragma once
// A plain TCP client of a loopback server, for tests that send exactly the bytes they mean:
// half requests, pipelined ones, bodies past a cap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvarin::testing {

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  int fd() const { return fd_; }
  //! Sends all of `data`; false when the server closed first.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  //! Everything that arrives until `expected` bytes came or the peer closed (or 5 s passed).
  std::string receive(size_t expected) {
    std::string out;
    while (out.size() < expected) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  //! One whole answer: its head and as many body bytes as its Content-Length says (or what came
  //! until the server closed, or 5 s passed).
  std::string receive_response() {
    std::string out;
    for (;;) {
      size_t head_end = out.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        size_t at = out.find("Content-Length: ");
        size_t length = at != std::string::npos && at < head_end ? std::stoul(out.substr(at + 16)) : 0;
        if (out.size() >= head_end + 4 + length) return out;
      }
      std::string more = receive(1);
      if (more.empty()) return out;
      out += more;
    }
  }
  //! True when nothing came and the connection stayed open for `ms`.
  bool still_open(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }
  //! True when the server closed the connection within 5 s.
  bool closed_by_server() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char buf[256];
    return ::recv(fd_, buf, sizeof buf, 0) <= 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace kelvarin::testing
