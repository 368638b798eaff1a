#pragma once
// The computer-supervision gate: the user's policy for desktop actions (mode, session state,
// action limit, session time-out, allowlist, approval) read afresh for every examined call, and
// the approval request a refusal leaves for the user. The record and its writes are the
// session's own (backend/computer_session.h).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/computer_session.h"
#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"
#include "support/json.h"

namespace kelvarin::dispatcher {

//! True when the lower-cased target contains some entry, lower-cased.
bool matches_allowlist(const std::vector<std::string>& entries, std::string_view lowered_target);
//! An RFC 3339 date-time with its offset, as milliseconds since the epoch.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);
//! True when a started session has run for its time-out or longer.
bool session_timed_out(const ComputerSupervision& s, int64_t now_ms);

//! The facts of one tool call that the gate decides on.
struct GateCall {
  std::string domain;
  std::string tool;
  bool supervised = false;
  std::string description;  //!< `describe_computer_action`
  std::string input_text;   //!< the normalised input, compact
  std::optional<std::string> target;  //!< `extract_action_target`
};

struct GateDecision {
  enum class Kind { kAllow, kAllowCounted, kAllowApproved, kRefuse, kNeedsApproval } kind = Kind::kAllow;
  std::string refusal;  //!< kRefuse and kNeedsApproval
};
//! The fixed order of checks on a snapshot (pure).
GateDecision decide_computer_gate(const ComputerSupervision& s, const GateCall& call, int64_t now_ms);

struct ComputerGateOutcome {
  bool allowed = true;
  bool counts_as_action = false;
  std::optional<std::string> refusal;
  std::optional<std::string> action_description;
  //! The refusal asked the user for approval (the pending fields now name this call).
  bool approval_requested = false;
  //! The call runs on the user's one-time approval, which the loop spends before running it.
  bool uses_approval = false;
  //! The token of that approval, for `spend_computer_approval`.
  std::string approval_token;
};

//! True when the gate looks at the call at all.
bool gate_examines(std::string_view domain, std::string_view tool_name, std::string_view safety_level);

//! Examines a call: allowed, or refused with a text (an approval request is written first).
ComputerGateOutcome evaluate_computer_gate(const DbHandle& db, const std::string& domain, const std::string& tool_name,
                                           const Tool& tool, const Json& input);
//! The same with a fixed clock, for tests.
ComputerGateOutcome evaluate_computer_gate_at(const DbHandle& db, const std::string& domain,
                                              const std::string& tool_name, const Tool& tool, const Json& input,
                                              int64_t now_ms);

int64_t now_epoch_ms();

}  // namespace kelvarin::dispatcher
