// Computer-session settings: the one strict read with its defaults, the page's session
// operations with their exact notes, the approval token (stale, foreign, used once), one action
// held at a time, the gate's writers, the counter raised atomically, and every change written
// whole or not at all.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "backend/computer_session.h"
#include "backend/desktop_halt.h"
#include "backend/settings.h"
#include "db/fresh_db_fixture.h"
#include "records/rows.h"

namespace kelvarin {
namespace {

// Starts each test on a fresh seeded database; the helpers read it either decoded, through load(),
// or as the raw stored text, through get().
class ComputerSessionTest : public testing::FreshDbTest {
 protected:
  ComputerSupervision load() {
    auto s = load_computer_supervision(*db_);
    if (!s) ADD_FAILURE() << s.error().to_string();
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // recorded and the test goes on with the defaults.
    return s.value_or(ComputerSupervision{});
  }
  std::string get(const char* key) { return get_setting(*db_, key); }
};

// The approval's wording; a refused rejection has a sentence of its own, spelled out where it is
// tested.
constexpr const char* kNotPending =
    "This approval names an action that is no longer pending. Review the pending action again.";

TEST_F(ComputerSessionTest, LoadsSeededDefaults) {
  start();
  const auto s = load();
  EXPECT_EQ(s.mode, "approval_required");
  EXPECT_EQ(s.session_state, "idle");
  EXPECT_EQ(s.session_note, "No supervised computer session is active.");
  EXPECT_TRUE(s.allowlist.empty());
  EXPECT_EQ(s.max_actions, 25);
  EXPECT_EQ(s.action_count, 0);
  EXPECT_EQ(s.session_timeout_ms, 600000);
  EXPECT_EQ(s.approval_state, "idle");
  EXPECT_EQ(s.pending_token, "");
  EXPECT_FALSE(s.session_started_at);
}

// Each setting is spoiled in a different way, to show which ones fall back to a default and which
// are passed on as stored.
TEST_F(ComputerSessionTest, LoadFallsBackAndSplitsTheAllowlist) {
  auto& db = start();
  ASSERT_TRUE(exec("DELETE FROM settings WHERE key IN ('computer_supervision_mode', 'computer_session_note')"));
  // Four lines, two of them blank: the entries are trimmed, "\r" included, and the blank ones
  // dropped, which leaves "notepad" and "calc".
  ASSERT_TRUE(set_setting(db, "computer_supervision_allowlist", "notepad   \r\n\r\n  \ncalc"));
  // A start time of spaces alone must read as no start time, not as a malformed one.
  ASSERT_TRUE(set_setting(db, "computer_session_started_at", "   "));
  ASSERT_TRUE(set_setting(db, "computer_supervision_max_actions", "-3"));
  ASSERT_TRUE(set_setting(db, "computer_session_action_count", "x"));
  // The state is neither trimmed nor lower-cased on reading, so this comes back with its spaces
  // and capital; an empty approval state, by contrast, becomes "idle".
  ASSERT_TRUE(set_setting(db, "computer_session_state", " Paused "));
  ASSERT_TRUE(set_setting(db, "computer_approval_state", ""));
  const auto s = load();
  EXPECT_EQ(s.mode, "approval_required");
  EXPECT_EQ(s.session_note, "No supervised computer session is active.");
  EXPECT_EQ(s.allowlist, (std::vector<std::string>{"notepad", "calc"}));
  EXPECT_FALSE(s.session_started_at);
  EXPECT_EQ(s.max_actions, -3);  // not clamped here
  EXPECT_EQ(s.action_count, 0);
  EXPECT_EQ(s.session_state, " Paused ");
  EXPECT_EQ(s.approval_state, "idle");
}

// A missing key falls back to its default, but a missing table must not: the caller would
// otherwise take defaults for the user's settings.
TEST_F(ComputerSessionTest, UnreadableSettingsAreAnError) {
  auto& db = start();
  ASSERT_TRUE(exec("DROP TABLE settings"));
  auto s = load_computer_supervision(db);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().to_string(), "error returned from database: (1) no such table: settings");
}

// Runs each page operation from the same prepared state and compares what it changed with what it
// must leave alone.
TEST_F(ComputerSessionTest, SessionOperations) {
  auto& db = start();
  // What the operation does to the start time: sets a new one, empties it, or leaves the earlier
  // one in place.
  enum class Started { kNow, kEmpty, kKept };
  struct Case {
    const char* what;
    std::function<Result<void>(const DbHandle&)> op;
    const char* state;
    const char* note;
    Started started;
    const char* count;
  };
  // Starting or ending a session sets the count back to 0, while pause and emergency stop keep the
  // 7 stored before. The last row must be one that halts the desktop, because the check after the
  // loop expects the hold to be in force.
  const std::vector<Case> cases = {
      {"observe", start_observation_session, "observing",
       "Observation mode enabled. Kelvarin should inspect the desktop state and propose actions without executing "
       "them.",
       Started::kNow, "0"},
      {"approval session", start_approval_session, "approval_session",
       "Approval-required session started. Kelvarin may plan and request permission before each desktop action.",
       Started::kNow, "0"},
      {"trusted session", start_trusted_session, "trusted_session",
       "Trusted computer session started. Kelvarin may execute bounded desktop actions inside the configured policy "
       "guardrails.",
       Started::kNow, "0"},
      {"end", end_computer_session, "idle", "No supervised computer session is active.", Started::kEmpty, "0"},
      {"pause", pause_computer_session, "paused",
       "Computer supervision paused. No further desktop actions should execute until resumed.", Started::kKept, "7"},
      {"emergency stop", emergency_stop_computer_session, "emergency_stopped",
       "Emergency stop engaged. Kelvarin should not take any desktop action until the session is reset.",
       Started::kKept, "7"},
  };
  // A fixed time in the past, so that a start time that was kept can be told from one set during
  // the test.
  const std::string earlier = "2026-01-02T03:04:05+00:00";
  for (const auto& c : cases) {
    // Prepared anew for each case, since the operation before may have reset the time and the
    // count.
    ASSERT_TRUE(set_setting(db, "computer_session_started_at", earlier));
    ASSERT_TRUE(set_setting(db, "computer_session_action_count", "7"));
    // An action has to be held beforehand, or the checks that each transition drops it would pass
    // on fields that were empty anyway.
    ASSERT_TRUE(request_computer_approval(db, "desktop", "os_tool", "click", R"({"x":1})"));
    ASSERT_TRUE(c.op(db)) << c.what;
    const auto s = load();
    EXPECT_EQ(s.session_state, c.state) << c.what;
    EXPECT_EQ(s.session_note, c.note) << c.what;
    EXPECT_EQ(get("computer_session_action_count"), c.count) << c.what;
    // The desktop input reads a hold from its file, before every event it sends.
    const std::string_view state = c.state;
    EXPECT_EQ(desktop_halted(), state == "paused" || state == "emergency_stopped") << c.what;
    switch (c.started) {
      case Started::kNow:
        ASSERT_TRUE(s.session_started_at) << c.what;
        EXPECT_NE(*s.session_started_at, earlier) << c.what;
        EXPECT_TRUE(parse_datetime_text(*s.session_started_at)) << *s.session_started_at;
        break;
      case Started::kEmpty:
        // Reads the raw setting, because load() gives no start time for blank text as well and
        // would hide leftover spaces.
        EXPECT_EQ(get("computer_session_started_at"), "") << c.what;
        break;
      case Started::kKept:
        EXPECT_EQ(s.session_started_at, earlier) << c.what;
        break;
    }
    // Every transition drops the held action, its input and its token.
    EXPECT_EQ(s.approval_state, "idle") << c.what;
    // The joined text is empty only if all five fields are, and a failure prints whatever was left
    // behind.
    EXPECT_EQ(s.pending_tool + s.pending_action + s.pending_domain + s.pending_input + s.pending_token, "") << c.what;
  }
  // A session started after the emergency stop lifts the hold.
  ASSERT_TRUE(desktop_halted());
  // The emergency stop from the last case is still in force here, so this start is what lifts it.
  ASSERT_TRUE(start_trusted_session(db));
  EXPECT_FALSE(desktop_halted());
}

// Makes one write in the middle of each change fail and checks that no other part of that change
// stays behind.
TEST_F(ComputerSessionTest, AChangeIsWrittenWholeOrNotAtAll) {
  auto& db = start();
  ASSERT_TRUE(request_computer_approval(db, "desktop", "os_tool", "click", "{}"));
  // Created after the request above, which writes a session note itself and would be stopped by
  // this trigger.
  ASSERT_TRUE(
      exec("CREATE TRIGGER no_note BEFORE UPDATE ON settings WHEN NEW.key = 'computer_session_note' "
           "BEGIN SELECT RAISE(ABORT, 'note locked'); END"));
  // The real token is needed: with a wrong one the rejection would be refused for the token and
  // never reach the failing note.
  auto token = load().pending_token;
  const std::function<Result<void>()> ops[] = {[&] { return start_trusted_session(db); },
                                               [&] { return pause_computer_session(db); },
                                               [&] { return reject_computer_action(db, token); }};
  for (const auto& op : ops) {
    auto r = op();
    ASSERT_FALSE(r);
    // 19 is SQLite's code for a constraint failure, which RAISE(ABORT) reports along with its own
    // message.
    EXPECT_EQ(r.error().to_string(), "error returned from database: (19) note locked");
    const auto s = load();
    // The same state is expected after each of the three operations, so one that stored its new
    // state before failing on the note would show here.
    EXPECT_EQ(s.session_state, "idle");
    EXPECT_EQ(s.approval_state, "pending");
    EXPECT_EQ(s.pending_tool, "os_tool");
  }
}

// Follows one token through its whole life: pending, approved once, spent, and then worthless.
TEST_F(ComputerSessionTest, ApprovalNamesTheActionTheUserWasShown) {
  auto& db = start();
  auto stale_hold = request_computer_approval(db, "desktop", "os_tool", "type hello", R"({"text":"hello"})");
  ASSERT_TRUE(stale_hold);
  // Rejecting frees the single place for a held action, so the next request gets a token of its
  // own and this one turns stale.
  ASSERT_TRUE(reject_computer_action(db, stale_hold->token));
  const std::string stale = stale_hold->token;
  auto hold = request_computer_approval(db, "computer", "os_tool", "type bye", R"({"text":"bye"})");
  ASSERT_TRUE(hold);
  const std::string token = hold->token;
  // Tokens must differ from one request to the next, or an approval given for "type hello" would
  // also fit "type bye".
  EXPECT_NE(stale, token);
  auto s = load();
  EXPECT_EQ(s.approval_state, "pending");
  EXPECT_EQ(s.pending_token, token);
  EXPECT_EQ(s.pending_input, R"({"text":"bye"})");
  EXPECT_EQ(s.session_note,
            "Approval requested for the next computer action.\nDomain: computer\nTool: os_tool\nAction: type bye");

  // A stale token (an action since rejected), a foreign one, or none: refused, nothing changes.
  for (const std::string& wrong : {stale, std::string("12345"), std::string()}) {
    auto r = approve_computer_action(db, wrong);
    ASSERT_FALSE(r) << wrong;
    EXPECT_EQ(r.error().to_string(), kNotPending) << wrong;
    EXPECT_EQ(get("computer_approval_state"), "pending");
  }

  // Approval changes the state but keeps the token, since the gate needs it for the spend. The
  // second approval below is therefore refused because the action is no longer pending, not
  // because the token is unknown.
  ASSERT_TRUE(approve_computer_action(db, token));
  s = load();
  EXPECT_EQ(s.approval_state, "approved_once");
  EXPECT_EQ(s.session_note, "Next approved computer action is armed.\nTool: os_tool\nAction: type bye");
  EXPECT_EQ(s.pending_action, "type bye");  // kept for the gate
  // Used once: a second approval with the same token is refused.
  EXPECT_FALSE(approve_computer_action(db, token));

  // The gate spends it once; a spend under another token, or a second one, changes nothing.
  EXPECT_FALSE(spend_computer_approval(db, stale));
  EXPECT_EQ(get("computer_approval_state"), "approved_once");
  // Spending clears the action and its token together and returns the state to "idle", so neither
  // another spend nor another approval can use that token.
  ASSERT_TRUE(spend_computer_approval(db, token));
  s = load();
  EXPECT_EQ(s.approval_state, "idle");
  EXPECT_EQ(s.pending_action + s.pending_input + s.pending_token, "");
  auto again = spend_computer_approval(db, token);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "the approval no longer stands");
  EXPECT_FALSE(approve_computer_action(db, token));
}

// One action is held at a time: another request leaves it as it was and names it; the same
// request again keeps it; once it is rejected (by its own token only) the next one is held.
TEST_F(ComputerSessionTest, OneActionIsHeldAtATime) {
  auto& db = start();
  auto first = request_computer_approval(db, "computer", "os_tool", "type one", R"({"text":"one"})");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->held);
  const std::string note = get("computer_session_note");
  struct Case {
    const char* what;
    const char* domain;
    const char* action;
    const char* input;
  };
  // Each entry differs from the held request in a single field. The second differs by one space
  // inside the input, so inputs must match exactly to count as the same request.
  const Case others[] = {{"another action", "computer", "type two", R"({"text":"two"})"},
                         {"the same words, another input", "computer", "type one", R"({"text":"one "})"},
                         {"another domain", "desktop", "type one", R"({"text":"one"})"}};
  // The order matters: the first pass needs the action still pending, and the second approves it
  // and repeats the same checks.
  for (const char* state : {"pending", "approved_once"}) {
    if (std::string(state) == "approved_once") {
      ASSERT_TRUE(approve_computer_action(db, first->token));
    }
    // Read again in each pass because approving rewrites the note; the requests that follow must
    // leave this newer text alone.
    const std::string note_now = get("computer_session_note");
    for (const Case& c : others) {
      SCOPED_TRACE(std::string(state) + ": " + c.what);
      auto other = request_computer_approval(db, c.domain, "os_tool", c.action, c.input);
      // A request that finds the place taken is an answer, not an error: it succeeds with held
      // false and describes the action in the way.
      ASSERT_TRUE(other);
      EXPECT_FALSE(other->held);
      EXPECT_EQ(other->other_state, state);
      EXPECT_EQ(other->other_tool, "os_tool");
      EXPECT_EQ(other->other_action, "type one");
      const auto s = load();
      EXPECT_EQ(s.approval_state, state);
      EXPECT_EQ(s.pending_token, first->token);
      // Action, domain and input joined in that order, so one comparison shows that all three
      // still belong to the first request.
      EXPECT_EQ(s.pending_action + s.pending_domain + s.pending_input, R"(type onecomputer{"text":"one"})");
      EXPECT_EQ(s.session_note, note_now);
    }
    // Repeating the held request gives back the same token and leaves the state alone, so in the
    // second pass it does not turn an approval back into a pending action.
    auto again = request_computer_approval(db, "computer", "os_tool", "type one", R"({"text":"one"})");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->held);
    EXPECT_EQ(again->token, first->token);
    EXPECT_EQ(get("computer_approval_state"), state);
  }
  EXPECT_NE(note, get("computer_session_note"));  // the approval's own note

  auto wrong = reject_computer_action(db, "12345");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), ErrorKind::kInvalidInput);
  EXPECT_EQ(wrong.error().to_string(),
            "This rejection names an action that is no longer pending. Review the pending action again.");
  EXPECT_EQ(get("computer_approval_state"), "approved_once");
  // Rejection also works on an action already approved but not yet spent, and it frees the place
  // for the next request.
  ASSERT_TRUE(reject_computer_action(db, first->token));
  auto next = request_computer_approval(db, "computer", "os_tool", "type two", R"({"text":"two"})");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->held);
  EXPECT_NE(next->token, first->token);
  EXPECT_EQ(load().pending_action, "type two");
}

// Checks how the notes word odd stored values, and that a rejection can follow an approval.
TEST_F(ComputerSessionTest, ApproveAndRejectNotes) {
  auto& db = start();
  auto hold = request_computer_approval(db, "computer", "os_tool", "type hello", "{}");
  ASSERT_TRUE(hold);
  const std::string token = hold->token;
  // Written straight into the settings to get values the request would not have stored: a blank
  // tool and an action with spaces around it.
  ASSERT_TRUE(set_setting(db, "computer_pending_tool", "  "));
  ASSERT_TRUE(set_setting(db, "computer_pending_action", "  type hello "));
  ASSERT_TRUE(approve_computer_action(db, token));
  EXPECT_EQ(get("computer_session_note"),
            "Next approved computer action is armed.\nTool: (not provided)\nAction: type hello");
  // Trimming is for the note alone; the stored action keeps its spaces.
  EXPECT_EQ(get("computer_pending_action"), "  type hello ");

  ASSERT_TRUE(reject_computer_action(db, token));
  const auto s = load();
  EXPECT_EQ(s.approval_state, "idle");
  EXPECT_EQ(s.pending_action + s.pending_token, "");
  EXPECT_EQ(s.session_note,
            "Pending computer action was rejected. Kelvarin should propose a new action before trying again.");
  // A rejected action's token approves nothing.
  EXPECT_FALSE(approve_computer_action(db, token));
}

// Recording an action raises the count, drops the held action and writes a note that carries the
// new number.
TEST_F(ComputerSessionTest, RecordActionCounts) {
  auto& db = start();
  struct Case {
    const char* stored;
    int64_t expected;
  };
  // Text that is no number counts as 0 and so gives 1. A negative count is taken as it stands: -2
  // becomes -1.
  for (const Case& c : std::vector<Case>{{"4", 5}, {"garbage", 1}, {"", 1}, {"-2", -1}}) {
    ASSERT_TRUE(set_setting(db, "computer_session_action_count", c.stored));
    // Holds an action that is never approved and is worded differently from the recorded one;
    // recording must clear it all the same.
    ASSERT_TRUE(request_computer_approval(db, "computer", "os_tool", "click", "{}"));
    auto n = record_computer_action(db, "os_tool", "click OK");
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(*n, c.expected) << c.stored;
    EXPECT_EQ(get("computer_session_action_count"), std::to_string(c.expected));
    EXPECT_EQ(get("computer_approval_state"), "idle");
    EXPECT_EQ(load().pending_token, "");
    EXPECT_EQ(get("computer_session_note"),
              "Executed computer action " + std::to_string(c.expected) + ".\nTool: os_tool\nAction: click OK");
  }
}

// Four threads of ten calls must reach 40. If reading and writing the count were separate steps,
// two threads could both read 5 and both store 6, losing one action.
TEST_F(ComputerSessionTest, ConcurrentActionsAreAllCounted) {
  auto& db = start();
  ASSERT_TRUE(set_setting(db, "computer_session_action_count", "0"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each call must also succeed, so a thread that meets a locked database has to wait its turn
      // and not give up.
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(record_computer_action(db, "os_tool", "a"));
    });
  // All threads must be finished before the count is read, and a std::thread destroyed while still
  // joinable would end the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(get("computer_session_action_count"), "40");
}

// A failed write has to reach the caller as an error, so that nobody takes a session for started
// or an action for counted when nothing was stored.
TEST_F(ComputerSessionTest, WritersFailWithoutTheTable) {
  auto& db = start();
  ASSERT_TRUE(exec("DROP TABLE settings"));
  auto r = start_observation_session(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "error returned from database: (1) no such table: settings");
  EXPECT_FALSE(record_computer_action(db, "t", "a"));
  EXPECT_FALSE(request_computer_approval(db, "d", "t", "a", "{}"));
  EXPECT_FALSE(approve_computer_action(db, "1"));
}

}  // namespace
}  // namespace kelvarin
