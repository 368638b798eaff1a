// The disk fills during a request: the program's folder is a small tmpfs, and while the model
// holds its answer the test takes the rest of the space. The answer then cannot be stored: the
// job and the run must read "failed" with the storage error, nothing may read "completed" or stay
// "running", and the answer that could not be stored may not appear as a reply. Mounting needs
// root, as the suite runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/work_items.h"
#include "server/api_test_fixture.h"
#include "support/http_client.h"

namespace kelvarin::server {
namespace {

using namespace std::chrono_literals;

class FullDiskTest : public testing::ApiTest {
 protected:
  void before_start() override {
    // The program's whole folder (database, runtime folder) on a disk of its own.
    ASSERT_EQ(::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=32m"), 0)
        << "mounting a tmpfs needs root: " << std::strerror(errno);
    mounted_ = true;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);  // the working folder is now the mount's root
  }
  void TearDown() override {
    ApiTest::TearDown();
    if (mounted_) {
      (void)!::chdir("/");
      ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
  }
  //! Writes into a file until the disk refuses; the bytes written.
  size_t fill_disk() {
    // Never anything but the test's own small disk.
    if (!mounted_) {
      ADD_FAILURE() << "no tmpfs of the test's own";
      return 0;
    }
    const int fd = ::open((dir_.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    static const std::string block(64 * 1024, 'f');
    size_t total = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    return total;
  }
  //! Waits until the fake model server holds a chat request.
  void await_model_call() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (model_.chat_requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(model_.chat_requests().empty()) << "the program never asked the model";
  }
  void release_model() {
    HttpRequest req;
    req.method = "POST";
    req.url = model_.url() + "/_fake/release";
    ASSERT_TRUE(http_send(req));
  }
  //! The first model call waits for release_model(); it and every later one get `answer`.
  void before_model_answers(const std::string& answer) {
    model_.add_rule(Json{{"path", "/api/chat"}, {"hold", true}, {"content", answer}});
    model_.add_rule(Json{{"path", "/api/chat"}, {"content", answer}, {"times", 100}});
  }
  //! A reply far larger than the room a full disk leaves.
  static std::string large_answer() {
    std::string text;
    while (text.size() < 2 * 1024 * 1024) text += "The tides follow the moon. ";
    return text;
  }
  //! The disk fills while the model holds its answer; then the job must fail with the storage error.
  void fill_disk_then_expect_the_job_failed(JobPool& jobs, const Json& started) {
    ASSERT_NO_FATAL_FAILURE(await_model_call());
    EXPECT_GT(fill_disk(), 0u);
    release_model();
    auto done = jobs.wait(started["job_id"]);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, JobState::kFailed);
    EXPECT_NE(done->error.find("database or disk is full"), std::string::npos) << done->error;
  }
  void expect_nothing_stuck_or_completed(int64_t conversation) {
    auto runs = list_execution_runs(db(), conversation, 10);
    ASSERT_TRUE(runs) << runs.error().to_string();
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].status, "failed");
    EXPECT_NE((*runs)[0].error_message.value_or("").find("database or disk is full"), std::string::npos)
        << (*runs)[0].error_message.value_or("<none>");
    auto messages = load_conversation_messages(db(), conversation);
    ASSERT_TRUE(messages) << messages.error().to_string();
    // The failure may stand as the reply; the answer that could not be stored may not.
    for (const Message& m : *messages) {
      if (m.role == "assistant") {
        EXPECT_EQ(m.content.find("The tides follow the moon."), std::string::npos);
      }
    }
  }

  bool mounted_ = false;
};

TEST_F(FullDiskTest, AChatMessageWhoseReplyCannotBeStoredFails) {
  const int64_t conversation = *create_conversation(db(), "c");
  before_model_answers(large_answer());
  JobPool jobs(1);
  auto [status, started] = call(jobs, "send_chat_message",
                                Json{{"conversation_id", std::to_string(conversation)},
                                     {"text", "hi"},
                                     {"generate_title", false},
                                     {"artifact_ids", Json::array()},
                                     {"attachments", Json::array()}});
  ASSERT_EQ(status, 200) << started.dump();
  ASSERT_NO_FATAL_FAILURE(fill_disk_then_expect_the_job_failed(jobs, started));
  expect_nothing_stuck_or_completed(conversation);
}

TEST_F(FullDiskTest, RunNowWhoseReplyCannotBeStoredFailsAndBlocksTheWorkItem) {
  const int64_t conversation = *create_conversation(db(), "c");
  const int64_t item = *create_work_item(db(), conversation, "Task", std::nullopt, "queued", "summary", std::nullopt,
                                         "hi", std::nullopt, std::nullopt);
  before_model_answers(large_answer());
  JobPool jobs(1);
  auto [status, started] = call(jobs, "run_work_item", Json{{"work_item_id", std::to_string(item)}});
  ASSERT_EQ(status, 200) << started.dump();
  ASSERT_NO_FATAL_FAILURE(fill_disk_then_expect_the_job_failed(jobs, started));
  expect_nothing_stuck_or_completed(conversation);
  auto row = get_work_item(db(), item);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->status, "blocked");
}

}  // namespace
}  // namespace kelvarin::server
