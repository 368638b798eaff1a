#pragma once
// The computer-supervision gate: the user's policy for desktop actions (mode, session state,
// action limit, session time-out, allowlist, approval) read afresh for every examined call, and
// the approval request a refusal leaves for the user. The record and its writes are the
// session's own (backend/computer_session.h).
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/computer_session.h"
#include "db/db_handle.h"
#include "engine/tools/os_tool/acting_window.h"
#include "records/rows.h"
#include "support/error.h"
#include "support/json.h"

namespace kelvarin::dispatcher {

//! True when a started session has run for its time-out or longer.
bool session_timed_out(const ComputerSupervision& s, int64_t now_ms);

//! Longest action description put to the user for approval, in characters. A longer one is
//! refused rather than shown in part: an approval covers only what the user could read.
inline constexpr size_t kLongestApprovedAction = 4000;

//! The facts of one tool call that the gate decides on.
struct GateCall {
  std::string domain;
  std::string tool;
  bool supervised = false;
  std::string description;            //!< `describe_computer_action`
  std::string input_text;             //!< the normalised input, compact
  std::optional<std::string> target;  //!< `extract_action_target`
  //! Every other text the tool may take its target from; the allowlist checks each.
  std::vector<std::string> targets;
  //! The texts the call starts a program from (`launch_targets`): they pass only as the program
  //! an entry names, and the name rule skips them.
  std::vector<std::string> launches;
  //! The window the action will act on, when the tool takes it from the desktop (the focused
  //! window, the window under the point) rather than from the input: the allowlist checks it too.
  std::optional<os_tool::WindowLookup> window;
  //! The call is keys or pointer input: `window` is its destination, which must exist.
  bool input_destination = false;
};

struct GateDecision {
  enum class Kind { kAllow, kAllowCounted, kAllowApproved, kRefuse, kNeedsApproval } kind = Kind::kAllow;
  std::string refusal;  //!< kRefuse and kNeedsApproval
  //! The refusal holds for every desktop action until the user acts (stop, pause, no session,
  //! limit, time-out): asking the model again cannot help.
  bool holds_for_every_action = false;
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
  //! The refusal holds for every desktop action until the user acts in Computer Control.
  bool holds_for_every_action = false;
  //! The call runs on the user's one-time approval, which the loop spends before running it.
  bool uses_approval = false;
  //! The token of that approval, for `spend_computer_approval`.
  std::string approval_token;
  //! The allowlist a control search is held to: a control is taken only from a window it names.
  std::optional<std::vector<std::string>> control_windows;
  //! The window keys or pointer input were decided to go to, for the run (null: none).
  Json destination;
  //! A supervised desktop script: its run sends its input through the checked input, to
  //! `destination` alone.
  bool checked_input = false;
};

//! True when the gate looks at the call at all.
bool gate_examines(std::string_view domain, std::string_view tool_name, std::string_view safety_level);
//! The same, and also every tool that acts on the desktop, in any domain.
bool gate_examines(std::string_view domain, std::string_view tool_name, const Tool& tool);
//! True when the call needs an active session (not only a session that is not stopped).
bool gate_supervises(std::string_view domain, std::string_view tool_name, const Tool& tool);

//! Examines a call: allowed, or refused with a text (an approval request is written first).
ComputerGateOutcome evaluate_computer_gate(const DbHandle& db, const std::string& domain, const std::string& tool_name,
                                           const Tool& tool, const Json& input);
//! The same with a fixed clock, for tests.
ComputerGateOutcome evaluate_computer_gate_at(const DbHandle& db, const std::string& domain,
                                              const std::string& tool_name, const Tool& tool, const Json& input,
                                              int64_t now_ms);

//! The input to run an allowed call with: a control search carries the gate's allowlist, an
//! os_tool input its destination, a supervised desktop script the checked-input member, and
//! nothing the caller wrote in their place.
Json input_to_run(const std::string& tool_name, const Json& input, const ComputerGateOutcome& gate);

//! For the engine's own desktop reads (grounding): true only when the gate lets the call run
//! without asking the user; leaves no approval request and counts nothing.
bool own_desktop_read_allowed(const DbHandle& db, const std::string& domain, const std::string& tool_name,
                              const Tool& tool, const Json& input);

int64_t now_epoch_ms();

//! The refusal of an allowed action whose count could not be written: it does not run.
std::string uncounted_text(const std::string& error);

//! Watches the session while one desktop action runs: when any process writes the emergency stop
//! or a pause, `token()` is stopped, so the action (and the helper it runs) ends. `outer` stops it
//! as well.
class EmergencyStopWatch {
 public:
  EmergencyStopWatch(const DbHandle& db, std::stop_token outer,
                     std::chrono::milliseconds every = std::chrono::milliseconds(100));
  ~EmergencyStopWatch();
  EmergencyStopWatch(const EmergencyStopWatch&) = delete;
  EmergencyStopWatch& operator=(const EmergencyStopWatch&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  //! True when the emergency stop or a pause (not `outer`) ended the action.
  bool fired() const { return fired_.load() != nullptr; }
  //! Why the action was ended, for its tool result: the stop's or the pause's text.
  const char* fired_text() const { return fired_.load(); }

 private:
  std::stop_source source_;
  std::atomic<const char*> fired_{nullptr};
  std::optional<std::stop_callback<std::function<void()>>> outer_callback_;
  std::jthread poller_;
};

inline constexpr const char* kEmergencyStoppedActionText =
    "Emergency stop engaged while the desktop action ran; the action was stopped.";
inline constexpr const char* kPausedActionText =
    "Computer supervision was paused while the desktop action ran; the action was stopped.";

}  // namespace kelvarin::dispatcher
