#pragma once
// The supervised desktop session: policy, live state and the pending action, kept in settings.
// This file is their one owner: one record, one strict read, and every change of state is one
// transaction, so a reader never sees half a change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

struct ComputerSupervision {
  std::string mode = "approval_required";  //!< computer_supervision_mode
  std::string session_state = "idle";      //!< computer_session_state
  std::string session_note = "No supervised computer session is active.";
  std::vector<std::string> allowlist;  //!< computer_supervision_allowlist: non-blank lines, trimmed
  int64_t max_actions = 25;
  int64_t action_count = 0;
  int64_t session_timeout_ms = 600000;
  std::string approval_state = "idle";  //!< computer_approval_state
  std::string pending_tool, pending_action, pending_domain;
  //! The compact input of the pending action, so an approval covers exactly what was shown.
  std::string pending_input;
  //! Names one approval request (its tool, action, domain and input); a new request gets a new one.
  std::string pending_token;
  std::optional<std::string> session_started_at;  //!< absent when blank
};

//! Reads the whole record in one statement. Fails when the settings cannot be read: a caller
//! that acts on the desktop must not guess a policy. Empty or missing values take the defaults.
Result<ComputerSupervision> load_computer_supervision(const DbHandle& db);

// ---- the Computer page's operations ---------------------------------------------------------

// What widens supervision (starting an approval or trusted session, Approve, a policy save that
// widens it) is refused as a conflict while the agent acts on the desktop (backend/desktop_acting.h):
// its input may have pressed the control. What narrows it always runs.

Result<void> start_observation_session(const DbHandle& db);
Result<void> start_approval_session(const DbHandle& db);
Result<void> start_trusted_session(const DbHandle& db);
Result<void> end_computer_session(const DbHandle& db);
//! State "paused", its note, and no pending action; start time and count stay.
Result<void> pause_computer_session(const DbHandle& db);
//! State "emergency_stopped", its note, and no pending action; start time and count stay.
Result<void> emergency_stop_computer_session(const DbHandle& db);
//! Arms the pending action once. Refused unless an action is pending under `token`: an approval
//! names the action the user was shown, never another.
Result<void> approve_computer_action(const DbHandle& db, const std::string& token);
//! Drops the held action (pending, or approved and not yet run). Refused, changing nothing, unless
//! it is held under `token`: a rejection names the action the user was shown, never another.
Result<void> reject_computer_action(const DbHandle& db, const std::string& token);

// ---- the desktop-action gate's operations ---------------------------------------------------

//! True while an action is held for the user (pending, or approved and not yet run): no other
//! may be held then.
bool holds_action(const ComputerSupervision& s);
//! True when the held action is exactly this call.
bool holds_call(const ComputerSupervision& s, const std::string& domain, const std::string& tool,
                const std::string& action, const std::string& input);

//! What an approval request left.
struct ApprovalHold {
  //! True when this action is the one held (now, or already before under the same token).
  bool held = false;
  std::string token;  //!< the held action's
  //! Another action held already, left as it was: this one was not held. Its approval state,
  //! tool and description.
  std::string other_state, other_tool, other_action;
};
//! Holds an action for the user's decision, unless another is held already: one action waits
//! at a time, so its conversation's "approve it, then continue" stays true. Asking again for the
//! held action keeps it as it is.
Result<ApprovalHold> request_computer_approval(const DbHandle& db, const std::string& domain, const std::string& tool,
                                               const std::string& action, const std::string& input);
//! Uses the approval named by `token` up: fails, changing nothing, when it no longer stands
//! (rejected, replaced, or used already).
Result<void> spend_computer_approval(const DbHandle& db, const std::string& token);
//! Counts an executed action and clears the approval; returns the new count.
Result<int64_t> record_computer_action(const DbHandle& db, const std::string& tool, const std::string& action);

// ---- shared steps ---------------------------------------------------------------------------

//! Writes state, note, start time (empty for "idle"), count 0, and clears the pending action.
Result<void> set_computer_session(const DbHandle& db, const std::string& state, const std::string& note);

//! True for the keys that hold the session's state and the pending approval: they change only
//! through the operations above.
bool is_computer_session_key(std::string_view key);

//! True when storing `value` in place of `stored` under a policy key lets more desktop actions
//! run: a mode of more autonomy, a higher action limit or a longer time-out (0 or less is none),
//! an allowlist that lets through some target the stored one does not (an empty one lets every
//! target through). Both are read as the gate reads them; an empty or unreadable one is the
//! default. False for every other key.
bool widens_supervision(std::string_view key, std::string_view stored, std::string_view value);

}  // namespace kelvarin
