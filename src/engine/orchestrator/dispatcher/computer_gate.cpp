#include "engine/orchestrator/dispatcher/computer_gate.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "backend/desktop_halt.h"
#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "engine/tools/os_tool/acting_window.h"
#include "engine/tools/os_tool/allowlist_refusal.h"
#include "engine/tools/os_tool/gate_members.h"
#include "engine/tools/os_tool/allowlist.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/tool_error.h"
#include "records/rows.h"
#include "support/log.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

int64_t now_epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string uncounted_text(const std::string& error) {
  return fmt::format(
      "Computer supervision could not count the action ({}), so it did not run. Check Computer Control and try again.",
      error);
}

bool session_timed_out(const ComputerSupervision& s, int64_t now_ms) {
  if (!s.session_started_at || s.session_timeout_ms <= 0) return false;
  auto start = parse_rfc3339_ms(*s.session_started_at);
  if (!start) return false;
  return now_ms - *start >= s.session_timeout_ms;
}

namespace {

// One action waits at a time: another request is refused, and the held one stays as it was.
// While it is only pending, asking the model again cannot help.
GateDecision held_elsewhere(const std::string& state, const std::string& action) {
  if (state == "approved_once")
    return {GateDecision::Kind::kRefuse,
            fmt::format("Another desktop action was approved and has not run yet: {}. Continue with that action, or "
                        "reject it in Computer Control before asking for another.",
                        action)};
  return {GateDecision::Kind::kRefuse,
          fmt::format("Another desktop action is already waiting for approval: {}. Approve or reject it in Computer "
                      "Control before asking for another.",
                      action),
          true};
}

}  // namespace

GateDecision decide_computer_gate(const ComputerSupervision& s, const GateCall& call, int64_t now_ms) {
  using Kind = GateDecision::Kind;
  if (s.session_state == "paused")
    return {Kind::kRefuse, "Computer supervision is paused. Resume the session in Computer Control before continuing.",
            true};
  if (s.session_state == "emergency_stopped")
    return {Kind::kRefuse,
            "Computer supervision is in emergency stop. Reset the session in Computer Control before any desktop "
            "action can continue.",
            true};
  if (!call.supervised) return {Kind::kAllow, {}};
  if (s.session_state == "idle")
    return {Kind::kRefuse,
            "No supervised computer session is active. Start an approval or trusted session from Computer Control "
            "before running desktop actions.",
            true};
  if (s.mode == "observe_only" || s.session_state == "observing")
    return {Kind::kRefuse,
            "Computer supervision is currently observe-only. Propose the next action, but do not execute it."};
  if (s.max_actions > 0 && s.action_count >= s.max_actions)
    return {Kind::kRefuse,
            fmt::format("Computer supervision hit the per-session action limit ({}). Start a fresh "
                        "session or raise the limit before continuing.",
                        s.max_actions),
            true};
  if (session_timed_out(s, now_ms))
    return {Kind::kRefuse,
            fmt::format("Computer supervision timed out after {} ms. Start a fresh session before "
                        "continuing.",
                        s.session_timeout_ms),
            true};
  // Input needs a window to go to that is not Kelvarin's own, in every mode.
  if (call.input_destination && call.window)
    if (auto refusal = os_tool::destination_refusal(*call.window)) return {Kind::kRefuse, *refusal};
  if (!s.allowlist.empty()) {
    auto refused = [](const std::string& target, const std::string& why = {}) {
      return GateDecision{Kind::kRefuse, os_tool::allowlist_refusal(target, why)};
    };
    for (const auto& launched : call.launches)
      if (auto why = os_tool::launch_refusal(s.allowlist, launched)) return refused(launched, *why);
    std::vector<std::string> targets;
    if (call.target) targets.push_back(*call.target);
    targets.insert(targets.end(), call.targets.begin(), call.targets.end());
    for (const auto& target : targets) {
      const bool launched = std::find(call.launches.begin(), call.launches.end(), target) != call.launches.end();
      if (!launched && !os_tool::target_allowed(s.allowlist, target))
        return refused(os_tool::allowlist_target(target).shown);
    }
    if (call.window)
      if (auto window = os_tool::refused_window(s.allowlist, *call.window)) return refused(*window);
  }
  if (s.mode == "approval_required" || s.session_state == "approval_session") {
    // An approval covers exactly the action the user was shown, nothing else.
    const bool this_call = holds_call(s, call.domain, call.tool, call.description, call.input_text);
    if (s.approval_state == "approved_once" && this_call) return {Kind::kAllowApproved, {}};
    if (holds_action(s) && !this_call) return held_elsewhere(s.approval_state, s.pending_action);
    if (const size_t shown = text::char_count(call.description); shown > kLongestApprovedAction)
      return {Kind::kRefuse,
              fmt::format("The requested action is too long to show in full for approval ({} characters; at most {}). "
                          "Ask for a shorter action, in parts if need be.",
                          shown, kLongestApprovedAction)};
    return {Kind::kNeedsApproval,
            fmt::format("Approval required before '{}' can run. Review the pending action in Computer Control, approve "
                        "it, then continue.",
                        call.tool)};
  }
  return {Kind::kAllowCounted, {}};
}

bool gate_examines(std::string_view domain, std::string_view tool_name, std::string_view safety_level) {
  return requires_computer_supervision(domain, tool_name, safety_level) || domain == "desktop" ||
         domain == "computer" || tool_name == "vision_analysis";
}

bool gate_examines(std::string_view domain, std::string_view tool_name, const Tool& tool) {
  return gate_examines(domain, tool_name, tool.safety_level) || acts_on_desktop(tool_name, tool.script_path);
}

bool gate_supervises(std::string_view domain, std::string_view tool_name, const Tool& tool) {
  return requires_computer_supervision(domain, tool_name, tool.safety_level) ||
         acts_on_desktop(tool_name, tool.script_path);
}

namespace {

// The input as the desktop tool reads it, for the tools whose input lands where the gate can see:
// os_tool's own, and a desktop script's click at a position, scroll under the pointer (the script
// moves the pointer there itself) or keys to the focused window. Null for the rest.
Json acting_input(const std::string& tool_name, const Tool& tool, const Json& input) {
  if (tool_name == "os_tool") return input;
  if (tool_name == "app_launcher" || !acts_on_desktop(tool_name, tool.script_path)) return nullptr;
  const Json in = normalize_tool_input(input);
  if (!in.is_object()) return nullptr;
  const std::string action = first_string_arg(in, {"action"}).value_or("");
  if (action == "scroll") return Json{{"action", "scroll"}};
  if (action == "type" || action == "type_text" || action == "write") return Json{{"action", "type_text"}};
  if (action == "press" || action == "press_key" || action == "key" || action == "hotkey" || action == "close_active")
    return Json{{"action", "press_key"}};
  if (action == "click" || action == "double_click" || action == "right_click") {
    const auto x = os_tool::integer_arg(in, {"x"}), y = os_tool::integer_arg(in, {"y"});
    if (x && y) return Json{{"action", action}, {"x", *x}, {"y", *y}};
  }
  return nullptr;
}

os_tool::ActsOn acting_on(const std::string& tool_name, const Tool& tool, const Json& input) {
  const Json acting = acting_input(tool_name, tool, input);
  return acting.is_null() ? os_tool::ActsOn::kNoWindow : os_tool::acts_on(acting);
}

GateCall gate_call(const std::string& domain, const std::string& tool_name, const Tool& tool, const Json& input) {
  GateCall call;
  call.domain = domain;
  call.tool = tool_name;
  call.supervised = gate_supervises(domain, tool_name, tool);
  call.description = describe_computer_action(tool_name, input, tool.script_path);
  call.input_text = to_compact(input);
  // Keys and pointer input go to a window decided now and shown with the action; an approval
  // binds to that window as it binds to the input.
  const os_tool::ActsOn on = acting_on(tool_name, tool, input);
  if (on == os_tool::ActsOn::kWindowAtPoint || on == os_tool::ActsOn::kFocusedWindow ||
      on == os_tool::ActsOn::kWindowUnderPointer) {
    call.window = os_tool::acting_window(acting_input(tool_name, tool, input));
    call.input_destination = true;
    call.description += os_tool::landing_text(*call.window);
    if (call.window->window)
      call.input_text = to_compact(Json{{"input", input}, {"destination", call.window->window->id}});
  }
  call.target = extract_action_target(input);
  call.targets = allowlist_targets(tool_name, input);
  call.launches = launch_targets(tool_name, tool.script_path, input);
  return call;
}

// With an allowlist, the window an os_tool call acts on is checked as well: keys and pointer
// input go to the focused window or the window under the point whatever the input names. A
// control may be found in any window, so the search itself is held to the allowed windows
// (`ComputerGateOutcome::control_windows`) and refuses a control found only elsewhere.
// The lookup stays on the call only where the allowlist checks it.
// A desktop script's own input is opaque: one that names no target acts, as keys do, on the
// window with the focus.
void add_acting_window(GateCall& call, const ComputerSupervision& s, const Tool& tool, const Json& input) {
  using os_tool::ActsOn;
  if (call.input_destination) return;
  const ActsOn on = acting_on(call.tool, tool, input);
  const bool script = call.tool != "os_tool" && call.tool != "app_launcher" &&
                      acts_on_desktop(call.tool, tool.script_path) && !call.target && call.targets.empty();
  const bool checked = !s.allowlist.empty() && ((on != ActsOn::kNoWindow && on != ActsOn::kControl) || script);
  if (!checked)
    call.window.reset();
  else if (script)
    call.window = os_tool::focused_window();
  else if (!call.window)
    call.window = os_tool::acting_window(acting_input(call.tool, tool, input));
}

}  // namespace

ComputerGateOutcome evaluate_computer_gate(const DbHandle& db, const std::string& domain, const std::string& tool_name,
                                           const Tool& tool, const Json& input) {
  return evaluate_computer_gate_at(db, domain, tool_name, tool, input, now_epoch_ms());
}

ComputerGateOutcome evaluate_computer_gate_at(const DbHandle& db, const std::string& domain,
                                              const std::string& tool_name, const Tool& tool, const Json& input,
                                              int64_t now_ms) {
  ComputerGateOutcome out;
  if (!gate_examines(domain, tool_name, tool)) return out;

  GateCall call = gate_call(domain, tool_name, tool, input);
  out.action_description = call.description;

  auto snapshot = load_computer_supervision(db);
  if (!snapshot) {
    // Never guess a policy: without readable settings nothing examined may run.
    out.allowed = false;
    out.holds_for_every_action = true;
    out.refusal = fmt::format(
        "Computer supervision settings could not be read ({}). No desktop action can run until they are readable.",
        snapshot.error().to_string());
    return out;
  }
  // The operator's press stands before its write: what the page has not yet stored holds too.
  if (desktop_halted() && snapshot->session_state != "emergency_stopped") snapshot->session_state = "paused";
  add_acting_window(call, *snapshot, tool, input);
  if (!snapshot->allowlist.empty() && acting_on(tool_name, tool, input) == os_tool::ActsOn::kControl)
    out.control_windows = snapshot->allowlist;
  if (call.input_destination && call.window)
    out.destination = os_tool::destination_member(tool_name == "os_tool" ? input : acting_input(tool_name, tool, input),
                                                  *call.window);
  out.checked_input = call.supervised && tool_name != "os_tool" && tool_name != "app_launcher" &&
                      acts_on_desktop(tool_name, tool.script_path);
  const GateDecision d = decide_computer_gate(*snapshot, call, now_ms);
  using Kind = GateDecision::Kind;
  switch (d.kind) {
    case Kind::kAllow:
      break;
    case Kind::kAllowCounted:
      out.counts_as_action = true;
      break;
    case Kind::kAllowApproved:
      out.counts_as_action = true;
      out.uses_approval = true;
      out.approval_token = snapshot->pending_token;
      break;
    case Kind::kRefuse:
      out.allowed = false;
      out.refusal = d.refusal;
      out.holds_for_every_action = d.holds_for_every_action;
      break;
    case Kind::kNeedsApproval: {
      out.allowed = false;
      auto hold = request_computer_approval(db, domain, tool_name, call.description, call.input_text);
      if (!hold) {
        // Nothing is held, so the run must not say that something waits for approval.
        log::error("❌ The desktop action could not be held for approval ({} error): {}",
                   hold.error().kind() == ErrorKind::kFailure ? "storage" : "request", hold.error().to_string());
        out.refusal = fmt::format(
            "The desktop action could not be held for approval ({}). Nothing is waiting in Computer Control; ask "
            "again once it can save.",
            hold.error().to_string());
        out.holds_for_every_action = true;
      } else if (!hold->held) {
        // Another request came in between the read and the write.
        const GateDecision other = held_elsewhere(hold->other_state, hold->other_action);
        out.refusal = other.refusal;
        out.holds_for_every_action = other.holds_for_every_action;
      } else {
        out.refusal = d.refusal;
        out.approval_requested = true;
      }
      break;
    }
  }
  return out;
}

Json input_to_run(const std::string& tool_name, const Json& input, const ComputerGateOutcome& gate) {
  if (tool_name == "os_tool") return os_tool::with_gate_members(input, gate.control_windows, gate.destination);
  // The caller's own member is dropped, so a run is marked by the gate alone.
  if (!gate.checked_input && !(input.is_object() && input.contains(os_tool::kCheckedInputKey))) return input;
  Json run = input.is_object() ? input : Json{{"input", input}};
  run.erase(os_tool::kCheckedInputKey);
  if (gate.checked_input) run[os_tool::kCheckedInputKey] = Json{{"destination", gate.destination}};
  return run;
}

bool own_desktop_read_allowed(const DbHandle& db, const std::string& domain, const std::string& tool_name,
                              const Tool& tool, const Json& input) {
  if (!gate_examines(domain, tool_name, tool)) return true;
  auto snapshot = load_computer_supervision(db);
  if (!snapshot) return false;
  GateCall call = gate_call(domain, tool_name, tool, input);
  add_acting_window(call, *snapshot, tool, input);
  const auto kind = decide_computer_gate(*snapshot, call, now_epoch_ms()).kind;
  return kind == GateDecision::Kind::kAllow || kind == GateDecision::Kind::kAllowCounted;
}

EmergencyStopWatch::EmergencyStopWatch(const DbHandle& db, std::stop_token outer, std::chrono::milliseconds every) {
  outer_callback_.emplace(std::move(outer), std::function<void()>([this] { source_.request_stop(); }));
  // The poller reads the state on a copy of the handle; it ends with the watch.
  poller_ = std::jthread([this, db, every](std::stop_token done) {
    std::mutex mutex;
    std::condition_variable_any wake;
    for (int round = 0; !done.stop_requested() && !source_.stop_requested(); ++round) {
      // The hold file is read every few milliseconds; the stored state on the slower beat.
      const bool halted = desktop_halted();
      if (!halted && round % 10 != 0) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, done, every / 10, [] { return false; });
        continue;
      }
      auto s = load_computer_supervision(db);
      const bool stopped = s && s->session_state == "emergency_stopped";
      if (stopped || halted || (s && s->session_state == "paused")) {
        fired_ = stopped ? kEmergencyStoppedActionText : kPausedActionText;
        source_.request_stop();
        return;
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, done, every / 10, [] { return false; });
    }
  });
}

EmergencyStopWatch::~EmergencyStopWatch() {
  poller_.request_stop();
  if (poller_.joinable()) poller_.join();
}

}  // namespace kelvarin::dispatcher
