// The mark of the agent's desktop input, seen by another process and another handle on the same
// database: while it stands, what widens supervision is refused as a conflict and what narrows it
// runs; it ends with the settle time, or soon after a process that held it died. And the table of
// policy saves that widen supervision.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "backend/computer_session.h"
#include "backend/desktop_acting.h"
#include "backend/page_settings.h"
#include "backend/settings.h"
#include "db/fresh_db_fixture.h"
#include "db/open_db.h"

namespace kelvarin {
namespace {

using Clock = std::chrono::system_clock;

//! A second process on the working folder that opens a scope and holds it until told to leave.
class ActingProcess {
 public:
  ActingProcess() {
    EXPECT_EQ(::pipe(ready_), 0);
    EXPECT_EQ(::pipe(leave_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(leave_[1]);
      {
        const DesktopActingScope acting;
        (void)!::write(ready_[1], "r", 1);
        char c = 0;
        (void)!::read(leave_[0], &c, 1);
      }
      ::_exit(0);
    }
    ::close(ready_[1]);
    ::close(leave_[0]);
    char c = 0;
    EXPECT_EQ(::read(ready_[0], &c, 1), 1) << "the acting process did not start";
  }
  ~ActingProcess() {
    if (pid_ > 0) leave();
  }
  ActingProcess(const ActingProcess&) = delete;
  ActingProcess& operator=(const ActingProcess&) = delete;

  //! Closes the scope and waits for the process to end.
  void leave() {
    (void)!::write(leave_[1], "l", 1);
    end();
  }
  //! Ends the process with the scope open, as a crash would.
  void kill() {
    ::kill(pid_, SIGKILL);
    end();
  }

 private:
  void end() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(ready_[0]);
    ::close(leave_[1]);
  }
  int ready_[2] = {-1, -1};
  int leave_[2] = {-1, -1};
  pid_t pid_ = -1;
};

class DesktopActingTest : public testing::FreshDbTest {};

void expect_waits(const Result<void>& r, const char* what) {
  ASSERT_FALSE(r) << what;
  EXPECT_EQ(r.error().kind(), ErrorKind::kConflict) << what;
  EXPECT_EQ(r.error().to_string(), kDesktopActingRefusal) << what;
}

TEST_F(DesktopActingTest, AnotherProcessActingHoldsBackWhatWidensOnEveryHandleUntilItSettles) {
  auto& first = start();
  auto second = open_db();
  ASSERT_TRUE(second) << second.error().to_string();
  ASSERT_TRUE(start_trusted_session(first));
  ASSERT_TRUE(set_setting(first, "computer_supervision_max_actions", "7"));
  ASSERT_TRUE(record_computer_action(first, "os_tool", "click"));
  auto hold = request_computer_approval(first, "desktop", "os_tool", "click", "{}");
  ASSERT_TRUE(hold);
  const std::string started = get_setting(first, "computer_session_started_at");
  EXPECT_FALSE(desktop_acting());

  ActingProcess agent;
  EXPECT_TRUE(desktop_acting());
  for (const DbHandle* db : {&first, &*second}) {
    expect_waits(start_trusted_session(*db), "trusted session");
    expect_waits(start_approval_session(*db), "approval session");
    expect_waits(approve_computer_action(*db, hold->token), "approve");
    expect_waits(save_setting(*db, "computer_supervision_max_actions", "50"), "a higher limit");
    expect_waits(save_setting(*db, "computer_supervision_mode", "trusted_auto_run"), "a freer mode");
  }
  EXPECT_EQ(get_setting(first, "computer_session_state"), "trusted_session");
  EXPECT_EQ(get_setting(first, "computer_session_started_at"), started);
  EXPECT_EQ(get_setting(first, "computer_session_action_count"), "1");
  EXPECT_EQ(get_setting(first, "computer_supervision_max_actions"), "7");
  EXPECT_EQ(get_setting(first, "computer_approval_state"), "pending");

  // What narrows runs, from either handle.
  EXPECT_TRUE(save_setting(*second, "computer_supervision_max_actions", "5"));
  EXPECT_TRUE(save_setting(*second, "computer_supervision_max_actions", "5"));  // unchanged is no widening
  EXPECT_TRUE(save_setting(first, "computer_supervision_mode", "approval_required"));
  EXPECT_TRUE(reject_computer_action(*second, hold->token));
  EXPECT_TRUE(pause_computer_session(first));
  EXPECT_TRUE(emergency_stop_computer_session(*second));
  EXPECT_TRUE(end_computer_session(first));
  EXPECT_TRUE(start_observation_session(*second));
  EXPECT_EQ(get_setting(first, "computer_supervision_max_actions"), "5");
  EXPECT_EQ(get_setting(first, "computer_session_state"), "observing");

  // Its input may still be reaching a page for the settle time after the scope closed.
  const auto left_at = Clock::now();
  agent.leave();
  EXPECT_TRUE(desktop_acting(left_at));
  EXPECT_TRUE(desktop_acting(left_at + kDesktopSettle - std::chrono::milliseconds(50)));
  EXPECT_FALSE(desktop_acting(Clock::now() + kDesktopSettle + std::chrono::milliseconds(1)));

  // Then the user's own press works.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (desktop_acting() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(start_trusted_session(*second));
  EXPECT_EQ(get_setting(first, "computer_session_state"), "trusted_session");
  EXPECT_TRUE(save_setting(first, "computer_supervision_max_actions", "50"));
}

TEST_F(DesktopActingTest, ScopesOverlapAndACrashedProcessStillCountsForAWhile) {
  start();
  {
    ActingProcess one;
    // A scope of this process too: the mark stands while either is open.
    std::optional<DesktopActingScope> mine;
    mine.emplace();
    one.leave();
    EXPECT_TRUE(desktop_acting(Clock::now() + std::chrono::seconds(30)));
    mine.reset();
    EXPECT_FALSE(desktop_acting(Clock::now() + kDesktopSettle + std::chrono::milliseconds(1)));
  }
  ActingProcess crashed;
  crashed.kill();
  // Its input may have gone out whole: the mark outlives it, but not for good.
  EXPECT_TRUE(desktop_acting(Clock::now() + std::chrono::seconds(30)));
  EXPECT_FALSE(desktop_acting(Clock::now() + std::chrono::minutes(3)));
}

TEST_F(DesktopActingTest, ANotActingScopeMarksNothing) {
  start();
  { const DesktopActingScope quiet(false); }
  EXPECT_FALSE(std::filesystem::exists(kDesktopActingFile));
  EXPECT_FALSE(desktop_acting());
  ASSERT_TRUE(start_trusted_session(*db_));
}

TEST(WidensSupervisionTest, ComparesWithTheStoredValueAsTheGateReadsIt) {
  struct Case {
    const char* key;
    const char* stored;
    const char* value;
    bool widens;
  };
  const Case cases[] = {
      // The mode, by the autonomy it gives.
      {"computer_supervision_mode", "observe_only", "approval_required", true},
      {"computer_supervision_mode", "approval_required", "session_trusted", true},
      {"computer_supervision_mode", "session_trusted", "trusted_auto_run", true},
      {"computer_supervision_mode", "", "session_trusted", true},  // empty: the default, approval
      {"computer_supervision_mode", "", "approval_required", false},
      {"computer_supervision_mode", "trusted_auto_run", "observe_only", false},
      {"computer_supervision_mode", "session_trusted", "session_trusted", false},
      {"computer_supervision_mode", "Observe_Only", "session_trusted", false},  // an unknown word acts as trusted
      // The action limit: higher widens; 0 or less is no limit.
      {"computer_supervision_max_actions", "7", "8", true},
      {"computer_supervision_max_actions", "7", "7", false},
      {"computer_supervision_max_actions", "7", "3", false},
      {"computer_supervision_max_actions", "", "26", true},  // empty: the default, 25
      {"computer_supervision_max_actions", "abc", "25", false},
      {"computer_supervision_max_actions", "0", "200", false},
      {"computer_supervision_max_actions", "-1", "5", false},
      {"computer_supervision_max_actions", "5", "0", true},
      // The time-out, the same way.
      {"computer_supervision_session_timeout_ms", "600000", "600001", true},
      {"computer_supervision_session_timeout_ms", "600000", "10000", false},
      {"computer_supervision_session_timeout_ms", "", "700000", true},
      {"computer_supervision_session_timeout_ms", "0", "10000", false},
      // The allowlist: an empty one lets every target through.
      {"computer_supervision_allowlist", "", "notepad", false},
      {"computer_supervision_allowlist", "notepad", "", true},
      {"computer_supervision_allowlist", "notepad", " \n\r\n ", true},
      {"computer_supervision_allowlist", "notepad", "notepad\ngedit", true},
      {"computer_supervision_allowlist", "notepad\ngedit", "gedit", false},
      {"computer_supervision_allowlist", "notepad", "note", true},
      {"computer_supervision_allowlist", "notepad", "  notepad\r\n", false},
      {"computer_supervision_allowlist", "gedit\nnotepad", "notepad\ngedit\nnotepad", false},
      // A longer entry passes fewer names, but launches another program: notepad.exe, NOTEPAD, a
      // file named "éditeur de texte" are programs the stored entry never let run.
      {"computer_supervision_allowlist", "note", "notepad", true},
      {"computer_supervision_allowlist", "Notepad", "  NOTEPAD.exe\r\n", true},
      {"computer_supervision_allowlist", "Notepad", "notepad", true},
      {"computer_supervision_allowlist", "ÉDITEUR", "éditeur de texte", true},
      {"computer_supervision_allowlist", "notepad", "notepad, gedit", true},  // one entry: another program
      // Keys that are no policy.
      {"max_iterations", "5", "50", false},
      {"computer_session_state", "idle", "trusted_session", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widens_supervision(c.key, c.stored, c.value), c.widens)
        << c.key << ": '" << c.stored << "' -> '" << c.value << "'";
  }
}

}  // namespace
}  // namespace kelvarin
