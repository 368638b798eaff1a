/*
 * Keeps the supervised desktop session as rows of the settings table and changes them in
 * transactions. An approval goes from "idle" to "pending" to "approved_once" and back, and a token
 * drawn with the request ties the steps together: approving, rejecting and spending each check it
 * against the stored one. Pausing and emergency stop raise the desktop halt before they write,
 * while starting or ending a session lowers it after a successful write. The closing functions
 * tell policy keys from session keys and judge whether a new policy value allows more than the
 * stored one.
 */
#include "backend/computer_session.h"

#include <chrono>
#include <limits>
#include <map>
#include <utility>

#include "backend/desktop_acting.h"
#include "backend/desktop_halt.h"
#include "backend/query.h"
#include "backend/settings.h"
#include "records/allowlist.h"
#include "records/datetime_text.h"
#include "support/text.h"

namespace kelvarin {

namespace {

constexpr const char* kIdleNote = "No supervised computer session is active.";
constexpr const char* kPendingInputKey = "computer_pending_input";
constexpr const char* kPendingTokenKey = "computer_pending_token";

using Writes = std::vector<std::pair<std::string, std::string>>;

// Runs `body` in one transaction; `put` writes one key on the held connection. Ids for keys that
// have no row yet are drawn before the transaction starts.
template <typename F>
Result<void> write_session(const DbHandle& db, size_t max_writes, F&& body) {
  // `max_writes` must be at least 1 and no smaller than the number of keys `body` puts. The
  // callers count them by hand: six for a cleared approval plus their own, so a hold asks for 8.
  std::vector<int64_t> ids;
  for (size_t i = 0; i < max_writes; ++i) ids.push_back(next_id(db));
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    size_t used = 0;
    auto put = [&](const std::string& key, const std::string& value) {
      // The index wraps round, so one put too many would take an id that was already handed out.
      // Raise the caller's count when adding a key.
      return set_setting_on(c, ids[used++ % ids.size()], key, value);
    };
    return body(c, put);
  });
}

// Stops at the first write that fails and hands its error back as the result of the transaction's
// body.
template <typename Put>
Result<void> put_all(Put& put, const Writes& writes) {
  for (const auto& [key, value] : writes)
    if (auto r = put(key, value); !r) return r;
  return {};
}

// The values are emptied, not deleted. An empty stored token matches nothing in approval_under, so
// a cleared approval can be neither approved nor spent.
const Writes& cleared_approval() {
  static const Writes w = {
      {"computer_approval_state", "idle"}, {"computer_pending_tool", ""}, {"computer_pending_action", ""},
      {"computer_pending_domain", ""},     {kPendingInputKey, ""},        {kPendingTokenKey, ""}};
  return w;
}

// The clearing writes come last, so they would win over an approval key that the caller also
// listed.
Writes with_cleared_approval(Writes writes) {
  writes.insert(writes.end(), cleared_approval().begin(), cleared_approval().end());
  return writes;
}

std::string or_not_provided(const std::string& value) {
  std::string t = text::trim(value);
  return t.empty() ? "(not provided)" : t;
}

// One value read on the held connection; a missing row reads as the empty text.
Result<std::string> read_on(db::Connection& c, const char* key) {
  auto v = c.query_text("SELECT value FROM settings WHERE key = ?", {std::string(key)});
  if (!v) return fail(v.error());
  return v->value_or("");
}

// A hold (pause, emergency stop): state and note, nothing pending; start time and count stay.
Result<void> session_hold(const DbHandle& db, const char* state, const char* note) {
  // The input already going out stops at its next event, whatever the write below waits on.
  raise_desktop_halt();
  // Two session keys and six approval keys make 8. If the write fails, its error is returned and
  // the halt stays raised.
  return write_session(db, 8, [&](db::Connection&, auto& put) {
    return put_all(put, with_cleared_approval({{"computer_session_state", state}, {"computer_session_note", note}}));
  });
}

Result<void> unless_acting() {
  if (desktop_acting()) return fail(ErrorKind::kConflict, kDesktopActingRefusal);
  return {};
}

// The autonomy a mode gives, as the gate reads it: a word it does not test for acts as trusted.
int autonomy(std::string_view mode) {
  // An empty mode counts as the default that ComputerSupervision carries; the two must agree.
  if (mode.empty()) mode = "approval_required";
  if (mode == "observe_only") return 0;
  if (mode == "approval_required") return 1;
  // The ranks serve for comparison alone. Storing "trusted_auto_run" over an unknown word goes
  // from 2 to 3 and so counts as widening; the reverse does not.
  if (mode == "trusted_auto_run") return 3;
  return 2;
}

// A limit as the gate applies it: 0 or less, none.
int64_t bound(std::string_view text, int64_t fallback) {
  // With a fallback of 25, "40" gives 40, text that is no number gives 25, and "0" or "-5" gives
  // the largest int64, so that "no limit" compares as higher than any set limit.
  const int64_t n = text::parse_i64(text).value_or(fallback);
  return n > 0 ? n : std::numeric_limits<int64_t>::max();
}

// True when the approval is in `state` under `token` (never an empty one).
Result<bool> approval_under(db::Connection& c, const char* state, const std::string& token) {
  // Both values are read on the caller's connection, inside its transaction, so the answer still
  // holds when the caller writes.
  auto stored_state = read_on(c, "computer_approval_state");
  if (!stored_state) return fail(stored_state.error());
  auto stored_token = read_on(c, kPendingTokenKey);
  if (!stored_token) return fail(stored_token.error());
  // Without the emptiness test, a blank stored token would match a blank argument.
  return *stored_state == state && !stored_token->empty() && *stored_token == token;
}

}  // namespace

Result<ComputerSupervision> load_computer_supervision(const DbHandle& db) {
  std::map<std::string, std::string> values;
  auto read = db.pool->with([&](db::Connection& c) {
    // In LIKE a bare underscore matches any character. The escape makes it literal, so a key such
    // as "computers" is not picked up.
    return c.query("SELECT key, value FROM settings WHERE key LIKE 'computer\\_%' ESCAPE '\\'", {},
                   [&](const db::Row& row) {
                     values[row.text(0)] = row.is_null(1) ? std::string() : row.text(1);
                     return true;
                   });
  });
  if (!read) return fail(read.error());
  auto value = [&](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  ComputerSupervision s;
  // An empty or missing value leaves the default set in the struct.
  auto text_or = [&](const char* key, std::string& field) {
    if (std::string v = value(key); !v.empty()) field = std::move(v);
  };
  // Text that is no number leaves the default, but a stored "0" is kept as 0, since it means no
  // limit and not an unset one.
  auto number_or = [&](const char* key, int64_t& field) {
    if (auto n = text::parse_i64(value(key))) field = *n;
  };
  text_or("computer_supervision_mode", s.mode);
  text_or("computer_session_state", s.session_state);
  text_or("computer_session_note", s.session_note);
  s.allowlist = allowlist::entries(value("computer_supervision_allowlist"));
  number_or("computer_supervision_max_actions", s.max_actions);
  number_or("computer_session_action_count", s.action_count);
  number_or("computer_supervision_session_timeout_ms", s.session_timeout_ms);
  text_or("computer_approval_state", s.approval_state);
  // The pending fields are copied as they are: for them empty is a meaning of its own, namely that
  // nothing is held.
  s.pending_tool = value("computer_pending_tool");
  s.pending_action = value("computer_pending_action");
  s.pending_domain = value("computer_pending_domain");
  s.pending_input = value(kPendingInputKey);
  s.pending_token = value(kPendingTokenKey);
  if (std::string started = value("computer_session_started_at"); !text::is_blank(started))
    s.session_started_at = std::move(started);
  return s;
}

// Has no check for an acting agent, unlike the two starts below, because observing takes
// permissions away.
Result<void> start_observation_session(const DbHandle& db) {
  return set_computer_session(db, "observing",
                              "Observation mode enabled. Kelvarin should inspect the desktop state and propose actions "
                              "without executing them.");
}

Result<void> start_approval_session(const DbHandle& db) {
  if (auto acting = unless_acting(); !acting) return acting;
  return set_computer_session(db, "approval_session",
                              "Approval-required session started. Kelvarin may plan and request permission before each "
                              "desktop action.");
}

Result<void> start_trusted_session(const DbHandle& db) {
  if (auto acting = unless_acting(); !acting) return acting;
  return set_computer_session(
      db, "trusted_session",
      "Trusted computer session started. Kelvarin may execute bounded desktop actions inside the "
      "configured policy guardrails.");
}

// The "idle" state also empties the start time, sets the count to 0, drops a held action and
// lowers the halt.
Result<void> end_computer_session(const DbHandle& db) { return set_computer_session(db, "idle", kIdleNote); }

Result<void> pause_computer_session(const DbHandle& db) {
  return session_hold(db, "paused",
                      "Computer supervision paused. No further desktop actions should execute until resumed.");
}

Result<void> emergency_stop_computer_session(const DbHandle& db) {
  return session_hold(db, "emergency_stopped",
                      "Emergency stop engaged. Kelvarin should not take any desktop action until the session is "
                      "reset.");
}

Result<void> set_computer_session(const DbHandle& db, const std::string& state, const std::string& note) {
  const std::string started =
      state == "idle" ? std::string() : datetime_text::rfc3339_utc(std::chrono::system_clock::now());
  // Four session keys and the six approval keys make 10. An approval given in one session
  // therefore never carries over into the next.
  auto written = write_session(db, 10, [&](db::Connection&, auto& put) -> Result<void> {
    return put_all(put, with_cleared_approval({{"computer_session_state", state},
                                               {"computer_session_note", note},
                                               {"computer_session_started_at", started},
                                               {"computer_session_action_count", "0"}}));
  });
  // The halt is lowered only once the new state is stored; after a failed write the stored state
  // may still be a hold. A caller that passes one of the two hold states here keeps the halt as it
  // was.
  if (written && state != "paused" && state != "emergency_stopped") clear_desktop_halt();
  return written;
}

// A state of "pending" without a token does not count as held. No approval or rejection could ever
// match it, so it would block new requests for good.
bool holds_action(const ComputerSupervision& s) {
  return !s.pending_token.empty() && (s.approval_state == "pending" || s.approval_state == "approved_once");
}

// Plain text comparison of all four parts: the same tool and action with a different input is
// another call.
bool holds_call(const ComputerSupervision& s, const std::string& domain, const std::string& tool,
                const std::string& action, const std::string& input) {
  return s.pending_tool == tool && s.pending_action == action && s.pending_domain == domain && s.pending_input == input;
}

Result<ApprovalHold> request_computer_approval(const DbHandle& db, const std::string& domain, const std::string& tool,
                                               const std::string& action, const std::string& input) {
  // Drawn before the transaction and used only if nothing is held yet. When this same call is
  // already held, the older token is returned and this one is dropped.
  const std::string token = std::to_string(next_id(db));
  ApprovalHold hold;
  auto r = write_session(db, 7, [&](db::Connection& c, auto& put) -> Result<void> {
    // What is held is read and replaced in one transaction: two requests never both win.
    ComputerSupervision held;
    // Pairs each key with the field it fills, so that holds_action and holds_call can be asked
    // about the rows just read, as they are about a loaded record.
    const std::pair<const char*, std::string*> fields[] = {
        {"computer_approval_state", &held.approval_state}, {"computer_pending_tool", &held.pending_tool},
        {"computer_pending_action", &held.pending_action}, {"computer_pending_domain", &held.pending_domain},
        {kPendingInputKey, &held.pending_input},           {kPendingTokenKey, &held.pending_token}};
    for (const auto& [key, field] : fields) {
      auto v = read_on(c, key);
      if (!v) return fail(v.error());
      *field = std::move(*v);
    }
    // Something is held already, so neither branch writes. The same call gets `held` and the
    // standing token, while a different one gets a description of what is in its way.
    if (holds_action(held)) {
      if (holds_call(held, domain, tool, action, input)) {
        hold.held = true;
        hold.token = held.pending_token;
      } else {
        hold.other_state = held.approval_state;
        hold.other_tool = held.pending_tool;
        hold.other_action = held.pending_action;
      }
      return {};
    }
    hold.held = true;
    hold.token = token;
    // Seven puts, matching the count given to write_session.
    return put_all(put, {{"computer_approval_state", "pending"},
                         {"computer_pending_tool", tool},
                         {"computer_pending_action", action},
                         {"computer_pending_domain", domain},
                         {kPendingInputKey, input},
                         {kPendingTokenKey, token},
                         {"computer_session_note", "Approval requested for the next computer action.\nDomain: " +
                                                       domain + "\nTool: " + tool + "\nAction: " + action}});
  });
  // `hold` was filled in before the writes, so it must not be returned when they or the
  // transaction fail.
  if (!r) return fail(r.error());
  return hold;
}

Result<void> approve_computer_action(const DbHandle& db, const std::string& token) {
  if (auto acting = unless_acting(); !acting) return acting;
  // Changes the state and the note, hence 2 writes. The token and the pending fields stay, because
  // spend_computer_approval checks the token and holds_call compares the rest.
  return write_session(db, 2, [&](db::Connection& c, auto& put) -> Result<void> {
    auto stands = approval_under(c, "pending", token);
    if (!stands) return fail(stands.error());
    if (!*stands)
      return fail(ErrorKind::kInvalidInput,
                  "This approval names an action that is no longer pending. Review the pending action again.");
    // The note is built from the stored rows, so it describes the action the token stands for and
    // not something the caller supplied.
    auto tool = read_on(c, "computer_pending_tool");
    if (!tool) return fail(tool.error());
    auto action = read_on(c, "computer_pending_action");
    if (!action) return fail(action.error());
    return put_all(
        put, {{"computer_approval_state", "approved_once"},
              {"computer_session_note", "Next approved computer action is armed.\nTool: " + or_not_provided(*tool) +
                                            "\nAction: " + or_not_provided(*action)}});
  });
}

Result<void> reject_computer_action(const DbHandle& db, const std::string& token) {
  return write_session(db, 7, [&](db::Connection& c, auto& put) -> Result<void> {
    // approval_under tests one state at a time, so it is asked twice: a rejection may also take
    // back an approval that was given but not yet used.
    auto pending = approval_under(c, "pending", token);
    if (!pending) return fail(pending.error());
    auto approved = approval_under(c, "approved_once", token);
    if (!approved) return fail(approved.error());
    if (!*pending && !*approved)
      return fail(ErrorKind::kInvalidInput,
                  "This rejection names an action that is no longer pending. Review the pending action again.");
    return put_all(put, with_cleared_approval({{"computer_session_note",
                                                "Pending computer action was rejected. Kelvarin should propose a new "
                                                "action before trying again."}}));
  });
}

// Check and clearing share one transaction, so one approval lets one action through. A second call
// with the same token finds the state "idle" and fails.
Result<void> spend_computer_approval(const DbHandle& db, const std::string& token) {
  return write_session(db, 6, [&](db::Connection& c, auto& put) -> Result<void> {
    auto stands = approval_under(c, "approved_once", token);
    if (!stands) return fail(stands.error());
    if (!*stands) return fail("the approval no longer stands");
    return put_all(put, cleared_approval());
  });
}

Result<int64_t> record_computer_action(const DbHandle& db, const std::string& tool, const std::string& action) {
  int64_t count = 0;
  auto r = write_session(db, 8, [&](db::Connection& c, auto& put) -> Result<void> {
    // Read and raise the counter inside the transaction: two actions never count as one.
    auto stored = read_on(c, "computer_session_action_count");
    if (!stored) return fail(stored.error());
    // A missing or unreadable counter starts from 0: "" gives 1 and "7" gives 8.
    count = text::parse_i64(*stored).value_or(0) + 1;
    return put_all(
        put, with_cleared_approval({{"computer_session_action_count", std::to_string(count)},
                                    {"computer_session_note", "Executed computer action " + std::to_string(count) +
                                                                  ".\nTool: " + tool + "\nAction: " + action}}));
  });
  // `count` is set inside the transaction's body, so it means something only if the transaction
  // went through.
  if (!r) return fail(r.error());
  return count;
}

// The four policy keys are the exceptions; any other key that starts with "computer_" belongs to
// the session, even one that nothing here writes. A new policy key has to be added to this list,
// or it will be treated as session state.
bool is_computer_session_key(std::string_view key) {
  static constexpr std::string_view kPolicy[] = {"computer_supervision_mode", "computer_supervision_max_actions",
                                                 "computer_supervision_session_timeout_ms",
                                                 "computer_supervision_allowlist"};
  if (!key.starts_with("computer_")) return false;
  for (auto policy : kPolicy)
    if (key == policy) return false;
  return true;
}

// The comparisons are strict, so storing an equal value widens nothing. For the action limit, "25"
// over an empty value compares 25 with 25 and is no widening, while "0" over "25" is one. The
// fallbacks 25 and 600000 must stay equal to the defaults in ComputerSupervision, or an unset
// value would be judged by a limit that is not in force.
bool widens_supervision(std::string_view key, std::string_view stored, std::string_view value) {
  if (key == "computer_supervision_mode") return autonomy(value) > autonomy(stored);
  if (key == "computer_supervision_max_actions") return bound(value, 25) > bound(stored, 25);
  if (key == "computer_supervision_session_timeout_ms") return bound(value, 600000) > bound(stored, 600000);
  if (key == "computer_supervision_allowlist") return allowlist::lets_more_through(stored, value);
  return false;
}

}  // namespace kelvarin
