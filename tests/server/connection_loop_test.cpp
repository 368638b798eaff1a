// The connection loop with small limits: idle and half-sent requests hold no worker and end at
// their deadline (a head at its own short one), one peer's connections are capped (a half-sent
// head or an idle one out, never one whose head passed), a head is checked before its body is
// awaited or invited, refusals are answered before the connection closes, kept-alive and
// pipelined requests are all answered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "server/connection_loop.h"
#include "server/raw_client.h"

namespace kelvarin::server {
namespace {

using testing::RawClient;

constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kGet = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";

int listen_socket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 64), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

class ConnectionLoopTest : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds deadline = std::chrono::milliseconds(300), size_t min_rate = 1 << 20,
             size_t max_body = 100, size_t per_peer = 4, std::chrono::milliseconds head_deadline = {}) {
    ConnectionLimits limits;
    limits.min_bytes_per_second = min_rate;
    limits.workers = 2;
    limits.per_peer = per_peer;
    limits.total = 2 * per_peer;
    limits.request_deadline = deadline;
    limits.head_deadline = head_deadline.count() > 0 ? head_deadline : deadline;
    limits.idle_timeout = deadline;
    limits.request = {256, max_body};
    limits.request.check_head = [](const RequestHead& head) -> std::optional<HeadRefusal> {
      if (head.first("X-Refuse").empty()) return std::nullopt;
      return HeadRefusal{401, "refused on its head"};
    };
    loop_ = std::make_unique<ConnectionLoop>(
        listen_socket(port_), limits,
        [](int fd, std::string_view, bool) {
          return send_all(fd, kOk, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        },
        [](int status, const std::string& message) { return "REFUSED " + std::to_string(status) + " " + message; });
    ASSERT_TRUE(loop_->start());
  }
  void TearDown() override {
    if (loop_) loop_->stop();
  }

  int port_ = 0;
  std::unique_ptr<ConnectionLoop> loop_;
};

TEST_F(ConnectionLoopTest, HalfSentRequestsHoldNoWorkerAndEndAtTheirDeadline) {
  start();
  RawClient slow_a(port_), slow_b(port_), idle(port_);
  ASSERT_TRUE(slow_a.send("GET / HT"));
  ASSERT_TRUE(slow_b.send("POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\nabc"));
  // Two workers, both slow requests still waiting: a whole request is answered all the same.
  RawClient quick(port_);
  ASSERT_TRUE(quick.send(kGet));
  EXPECT_EQ(quick.receive(kOk.size()), kOk);
  EXPECT_TRUE(slow_a.closed_by_server());
  EXPECT_TRUE(slow_b.closed_by_server());
  EXPECT_TRUE(idle.closed_by_server());
}

// Each byte buys time at the minimum rate: a request past the plain deadline that is still
// arriving fast enough is answered (a large upload on a busy machine).
TEST_F(ConnectionLoopTest, BytesSentBuyTimeBeyondTheDeadline) {
  start(std::chrono::milliseconds(300), /*min_rate=*/50);
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n";
  RawClient c(port_);
  ASSERT_TRUE(c.send(head + std::string(60, 'x')));  // about 2 s earned
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(c.send(std::string(40, 'x')));
  EXPECT_EQ(c.receive(kOk.size()), kOk);
}

TEST_F(ConnectionLoopTest, OnePeersOldestWaitingConnectionMakesRoomForANewOne) {
  start(std::chrono::seconds(30));
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawClient>(port_));
  RawClient fresh(port_);
  ASSERT_TRUE(fresh.send(kGet));
  EXPECT_EQ(fresh.receive(kOk.size()), kOk);
  EXPECT_TRUE(held[0]->closed_by_server());
  EXPECT_TRUE(held[1]->still_open(100));
}

// A head is one write for any real client: one still arriving after its own deadline is cut,
// however long the whole request may take.
TEST_F(ConnectionLoopTest, AHeadStillArrivingIsCutAtItsOwnDeadline) {
  start(std::chrono::seconds(30), 1 << 20, 100, 4, std::chrono::milliseconds(200));
  RawClient half(port_);
  ASSERT_TRUE(half.send("GET / HTTP/1.1\r\nHo"));
  EXPECT_TRUE(half.closed_by_server());
  // A whole head has the request's deadline for its body.
  RawClient body(port_);
  ASSERT_TRUE(body.send("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"));
  EXPECT_TRUE(body.still_open(600));
  ASSERT_TRUE(body.send("cd"));
  EXPECT_EQ(body.receive(kOk.size()), kOk);
}

// Every loopback program is one peer: heads that never end must not keep a whole request out.
TEST_F(ConnectionLoopTest, HalfSentHeadsMakeRoomForAWholeRequest) {
  start(std::chrono::seconds(30));
  std::vector<std::unique_ptr<RawClient>> half;
  for (int i = 0; i < 4; ++i) {
    half.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(half.back()->send("GET / HT"));
  }
  // The answered ones stay open (idle): each new one still finds the peer full, and a head
  // still arriving goes before an idle connection.
  std::vector<std::unique_ptr<RawClient>> fresh;
  for (size_t round = 0; round < 2; ++round) {
    fresh.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(fresh.back()->send(kGet));
    EXPECT_EQ(fresh.back()->receive(kOk.size()), kOk) << round;
    EXPECT_TRUE(half[round]->closed_by_server()) << round;
  }
  EXPECT_TRUE(half[2]->still_open(50));
  EXPECT_TRUE(fresh[0]->still_open(50));
}

TEST_F(ConnectionLoopTest, AFullPeerRefusesNewConnectionsRatherThanCutARequestArriving) {
  start(std::chrono::seconds(30));
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(held.back()->send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab"));
  }
  RawClient fresh(port_);
  EXPECT_TRUE(fresh.closed_by_server());
  for (auto& c : held) {
    ASSERT_TRUE(c->send("cdefghij"));
    EXPECT_EQ(c->receive(kOk.size()), kOk);
  }
}

// Another program on this machine opens and drops connections as fast as it can while three large
// uploads arrive: the uploads are whole and answered, the churn only ever costs idle connections.
TEST_F(ConnectionLoopTest, LargeUploadsSurviveAnotherProgramsConnectionChurn) {
  constexpr size_t kUpload = 8 << 20;
  start(std::chrono::seconds(30), 1 << 20, kUpload, /*per_peer=*/32);
  // The uploads are half way in when the churn begins: each is a request that has begun to
  // arrive, and the oldest connection of the peer.
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kUpload) + "\r\n\r\n";
  const std::string chunk(64 << 10, 'x');
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->send(head));
    for (size_t sent = 0; sent < kUpload / 2; sent += chunk.size()) ASSERT_TRUE(clients.back()->send(chunk));
  }
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t churner = ::fork();
  ASSERT_GE(churner, 0);
  if (churner == 0) {
    // Holds more connections at once than one peer may have, so every round goes over the
    // limit. Bounded: stops when told, or after 20 s, or 200000 connections, whichever comes first.
    ::close(ready[0]);
    ::close(stop[1]);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int opened = 0;
    for (int round = 0; opened < 200000 && std::chrono::steady_clock::now() < until; ++round) {
      int fds[48];
      for (int& fd : fds) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ++opened;
      }
      for (int fd : fds) ::close(fd);
      if (round == 10) (void)!::write(ready[1], "r", 1);
      pollfd p{stop[0], POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) break;
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char mark = 0;
  ASSERT_EQ(::read(ready[0], &mark, 1), 1);

  // The rest arrives while the churn goes on.
  std::string answers[3];
  std::vector<std::thread> uploads;
  for (int i = 0; i < 3; ++i) {
    uploads.emplace_back([&, c = clients[static_cast<size_t>(i)].get(), out = &answers[i]] {
      for (size_t sent = kUpload / 2; sent < kUpload; sent += chunk.size()) {
        if (!c->send(chunk)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // spread over the churn
      }
      *out = c->receive(kOk.size());
    });
  }
  for (auto& t : uploads) t.join();
  ::close(stop[1]);
  int status = 0;
  ::waitpid(churner, &status, 0);
  ::close(ready[0]);
  for (const auto& answer : answers) EXPECT_EQ(answer, kOk);
}

TEST_F(ConnectionLoopTest, KeptAliveAndPipelinedRequestsAreAllAnswered) {
  start(std::chrono::seconds(30));
  RawClient c(port_);
  ASSERT_TRUE(c.send(kGet));
  EXPECT_EQ(c.receive(kOk.size()), kOk);
  ASSERT_TRUE(c.send(kGet + kGet + "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"));
  std::string three;
  for (int i = 0; i < 3; ++i) three += kOk;
  EXPECT_EQ(c.receive(three.size()), three);
}

TEST_F(ConnectionLoopTest, RefusalsAreAnsweredThenTheConnectionCloses) {
  start(std::chrono::seconds(30));
  const std::pair<std::string, std::string> cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", "REFUSED 413 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n", "REFUSED 413 "},
      {"POST / HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", "REFUSED 415 "},
      // Answered on its head: the body is neither awaited nor invited.
      {"POST / HTTP/1.1\r\nX-Refuse: 1\r\nExpect: 100-continue\r\nContent-Length: 50\r\n\r\n", "REFUSED 401 "},
  };
  for (const auto& [request, answer] : cases) {
    RawClient c(port_);
    ASSERT_TRUE(c.send(request));
    std::string got = c.receive(1 << 20);
    EXPECT_EQ(got.rfind(answer, 0), 0u) << request << " -> " << got;
  }
}

TEST_F(ConnectionLoopTest, InterimAnswerBeforeAnOwedBody) {
  start(std::chrono::seconds(30));
  RawClient c(port_);
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  EXPECT_EQ(c.receive(25), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(c.send("hi"));
  EXPECT_EQ(c.receive(kOk.size()), kOk);
}

}  // namespace
}  // namespace kelvarin::server
