#pragma once
// The supervised desktop session: policy, live state and the pending action, kept in settings.
// Every writer runs its writes in one transaction, so a reader never sees half a change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "support/error.h"

namespace kelvarin {

struct ComputerSupervision {
  std::string mode;           //!< computer_supervision_mode, default "approval_required"
  std::string session_state;  //!< computer_session_state, default "idle"
  std::string session_note;   //!< computer_session_note
  std::vector<std::string> allowlist;  //!< computer_supervision_allowlist, one entry a line
  int64_t max_actions = 25;
  int64_t action_count = 0;
  int64_t session_timeout_ms = 600000;
  std::string approval_state;  //!< computer_approval_state, default "idle"
  std::string pending_tool, pending_action, pending_domain;
  std::optional<std::string> session_started_at;  //!< absent when blank
};

//! Reads the twelve keys; never fails.
ComputerSupervision load_computer_supervision(const DbHandle& db);
//! Writes state, note, start time (empty for "idle"), count 0, and clears the pending action.
Result<void> set_computer_session(const DbHandle& db, const std::string& state, const std::string& note);
Result<void> clear_pending_approval(const DbHandle& db);
Result<void> request_computer_approval(const DbHandle& db, const std::string& domain, const std::string& tool,
                                       const std::string& action);
Result<void> approve_computer_action(const DbHandle& db);
Result<void> reject_computer_action(const DbHandle& db);
//! Counts an executed action and clears the approval; returns the new count.
Result<int64_t> record_computer_action(const DbHandle& db, const std::string& tool, const std::string& action);

//! The current UTC time as RFC 3339 with "+00:00" and as many fraction digits as it has.
std::string rfc3339_utc_now();

}  // namespace kelvarin
