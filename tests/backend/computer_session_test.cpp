// Computer-session settings: loading with defaults, the session, approval and action writers
// with their exact notes, and the counter raised atomically.
#include <gtest/gtest.h>

#include <thread>

#include "backend/computer_session.h"
#include "backend/settings.h"
#include "db/fresh_db_fixture.h"
#include "records/rows.h"

namespace kelvarin {
namespace {

using ComputerSessionTest = testing::FreshDbTest;

TEST_F(ComputerSessionTest, LoadsSeededDefaults) {
  auto& db = start();
  const auto s = load_computer_supervision(db);
  EXPECT_EQ(s.mode, "approval_required");
  EXPECT_EQ(s.session_state, "idle");
  EXPECT_EQ(s.session_note, "No supervised computer session is active.");
  EXPECT_TRUE(s.allowlist.empty());
  EXPECT_EQ(s.max_actions, 25);
  EXPECT_EQ(s.action_count, 0);
  EXPECT_EQ(s.session_timeout_ms, 600000);
  EXPECT_EQ(s.approval_state, "idle");
  EXPECT_FALSE(s.session_started_at);
}

TEST_F(ComputerSessionTest, LoadFallsBackAndSplitsTheAllowlist) {
  auto& db = start();
  ASSERT_TRUE(exec("DELETE FROM settings WHERE key IN ('computer_supervision_mode', 'computer_session_note')"));
  ASSERT_TRUE(set_setting(db, "computer_supervision_allowlist", "notepad   \r\n\r\n  \ncalc"));
  ASSERT_TRUE(set_setting(db, "computer_session_started_at", "   "));
  ASSERT_TRUE(set_setting(db, "computer_supervision_max_actions", "-3"));
  ASSERT_TRUE(set_setting(db, "computer_session_action_count", "x"));
  ASSERT_TRUE(set_setting(db, "computer_session_state", " Paused "));
  const auto s = load_computer_supervision(db);
  EXPECT_EQ(s.mode, "approval_required");
  EXPECT_EQ(s.session_note, "No supervised computer session is active.");
  EXPECT_EQ(s.allowlist, (std::vector<std::string>{"notepad", "calc"}));
  EXPECT_FALSE(s.session_started_at);
  EXPECT_EQ(s.max_actions, -3);  // not clamped here
  EXPECT_EQ(s.action_count, 0);
  EXPECT_EQ(s.session_state, " Paused ");
}

TEST_F(ComputerSessionTest, SessionStartAndEnd) {
  auto& db = start();
  ASSERT_TRUE(request_computer_approval(db, "computer", "os_tool", "click"));
  ASSERT_TRUE(set_setting(db, "computer_session_action_count", "7"));
  ASSERT_TRUE(set_computer_session(db, "observing", "Watching only."));
  auto s = load_computer_supervision(db);
  EXPECT_EQ(s.session_state, "observing");
  EXPECT_EQ(s.session_note, "Watching only.");
  EXPECT_EQ(s.action_count, 0);
  EXPECT_EQ(s.approval_state, "idle");
  EXPECT_EQ(s.pending_tool, "");
  EXPECT_EQ(s.pending_action, "");
  EXPECT_EQ(s.pending_domain, "");
  ASSERT_TRUE(s.session_started_at);
  const std::string& started = *s.session_started_at;
  ASSERT_GE(started.size(), 25u);
  EXPECT_EQ(started.substr(started.size() - 6), "+00:00");
  EXPECT_EQ(started[10], 'T');
  EXPECT_TRUE(parse_datetime_text(started)) << started;

  ASSERT_TRUE(set_computer_session(db, "idle", "No supervised computer session is active."));
  EXPECT_EQ(get_setting(db, "computer_session_started_at"), "");
  EXPECT_FALSE(load_computer_supervision(db).session_started_at);
}

TEST_F(ComputerSessionTest, ApprovalNotes) {
  auto& db = start();
  ASSERT_TRUE(request_computer_approval(db, "computer", "os_tool", "type hello"));
  auto s = load_computer_supervision(db);
  EXPECT_EQ(s.approval_state, "pending");
  EXPECT_EQ(s.pending_domain, "computer");
  EXPECT_EQ(s.session_note,
            "Approval requested for the next computer action.\nDomain: computer\nTool: os_tool\nAction: type hello");

  ASSERT_TRUE(set_setting(db, "computer_pending_tool", "  "));
  ASSERT_TRUE(set_setting(db, "computer_pending_action", "  type hello "));
  ASSERT_TRUE(approve_computer_action(db));
  s = load_computer_supervision(db);
  EXPECT_EQ(s.approval_state, "approved_once");
  EXPECT_EQ(s.session_note, "Next approved computer action is armed.\nTool: (not provided)\nAction: type hello");
  EXPECT_EQ(s.pending_action, "  type hello ");  // kept for the gate

  ASSERT_TRUE(reject_computer_action(db));
  s = load_computer_supervision(db);
  EXPECT_EQ(s.approval_state, "idle");
  EXPECT_EQ(s.pending_action, "");
  EXPECT_EQ(s.session_note,
            "Pending computer action was rejected. Kelvarin should propose a new action before trying again.");
}

TEST_F(ComputerSessionTest, RecordActionCounts) {
  auto& db = start();
  struct Case {
    const char* stored;
    int64_t expected;
  };
  for (const Case& c : std::vector<Case>{{"4", 5}, {"garbage", 1}, {"", 1}, {"-2", -1}}) {
    ASSERT_TRUE(set_setting(db, "computer_session_action_count", c.stored));
    ASSERT_TRUE(request_computer_approval(db, "computer", "os_tool", "click"));
    auto n = record_computer_action(db, "os_tool", "click OK");
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(*n, c.expected) << c.stored;
    EXPECT_EQ(get_setting(db, "computer_session_action_count"), std::to_string(c.expected));
    EXPECT_EQ(get_setting(db, "computer_approval_state"), "idle");
    EXPECT_EQ(get_setting(db, "computer_session_note"),
              "Executed computer action " + std::to_string(c.expected) + ".\nTool: os_tool\nAction: click OK");
  }
}

TEST_F(ComputerSessionTest, ConcurrentActionsAreAllCounted) {
  auto& db = start();
  ASSERT_TRUE(set_setting(db, "computer_session_action_count", "0"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(record_computer_action(db, "os_tool", "a"));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(get_setting(db, "computer_session_action_count"), "40");
}

TEST_F(ComputerSessionTest, WritersFailWholeWithoutTheTable) {
  auto& db = start();
  ASSERT_TRUE(exec("DROP TABLE settings"));
  auto r = set_computer_session(db, "observing", "n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "error returned from database: (1) no such table: settings");
  EXPECT_FALSE(record_computer_action(db, "t", "a"));
  EXPECT_EQ(load_computer_supervision(db).mode, "approval_required");
}

TEST(Rfc3339UtcNow, Shape) {
  const std::string now = rfc3339_utc_now();
  ASSERT_TRUE(parse_datetime_text(now)) << now;
  const size_t frac = now.size() - 6 - 19;  // digits and dot between seconds and offset
  EXPECT_TRUE(frac == 0 || frac == 4 || frac == 7 || frac == 10) << now;
}

}  // namespace
}  // namespace kelvarin
