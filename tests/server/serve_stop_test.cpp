// --serve ends promptly on SIGTERM whatever its workers are doing: answers to clients that stopped
// reading, and ranges past the end of a file (which once spun their worker for ever).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/run_fixture.h"
#include "server/raw_client.h"
#include "support_lib/built_program.h"

namespace kelvarin {
namespace {

using testing::EngineTest;
using testing::RawClient;
using testing::ServedProgram;

class ServeStop : public EngineTest {};

TEST_F(ServeStop, SigtermEndsTheProgramWithinSecondsWhileEveryWorkerWrites) {
  engine();
  // About 20 MB of answer: far more than the sockets of both ends buffer.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
      "INSERT INTO conversations (id, title) SELECT i, replace(hex(zeroblob(250)), '0', 'x') FROM n",
      {});
  int out = -1;
  pid_t pid = 0;
  std::string seen;
  auto program = ServedProgram::start(KELVARIN_PATH, dir_, server_.url(), &pid, &out, seen);
  ASSERT_TRUE(program) << seen;
  const std::string head = "Host: " + program->origin.substr(7) + "\r\nOrigin: " + program->origin +
                           "\r\nCookie: " + program->cookie + "\r\n";
  // Every worker busy: most write an answer nobody reads, the rest a range past the end.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<RawClient>(program->port));
    const int small = 4096;
    ASSERT_EQ(setsockopt(stalled.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(stalled.back()->send(i % 4 == 3 ? "GET /assets/kelvarin.png HTTP/1.1\r\n" + head +
                                                      "Range: bytes=10-100000000\r\n\r\n"
                                                : "POST /api/list_conversations HTTP/1.1\r\n" + head +
                                                      "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
  }
  ASSERT_FALSE(stalled.front()->receive(12).empty()) << "the answers have begun";

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(out);
  EXPECT_EQ(ended, pid) << "still running 20 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace kelvarin
