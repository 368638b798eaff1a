#include "engine/orchestrator/dispatcher/computer_gate.h"

#include <fmt/format.h>

#include "engine/orchestrator/dispatcher/loop_guards.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

namespace {

// Civil date to days since 1970-01-01 (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool read_digits(std::string_view s, size_t& pos, size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

int64_t now_epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view s) {
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!read_digits(s, pos, 4, year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, month) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, day))
    return std::nullopt;
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_digits(s, pos, 2, hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  int64_t millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t digits = 0;
    int64_t scale = 100;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      millis += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  int64_t offset_minutes = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!read_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !read_digits(s, pos, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
  return secs * 1000 + millis;
}

bool matches_allowlist(const std::vector<std::string>& entries, std::string_view lowered_target) {
  for (const auto& e : entries)
    if (text::contains(lowered_target, text::to_lower(e))) return true;
  return false;
}

bool session_timed_out(const ComputerSupervision& s, int64_t now_ms) {
  if (!s.session_started_at || s.session_timeout_ms <= 0) return false;
  auto start = parse_rfc3339_ms(*s.session_started_at);
  if (!start) return false;
  return now_ms - *start >= s.session_timeout_ms;
}

GateDecision decide_computer_gate(const ComputerSupervision& s, const GateCall& call, int64_t now_ms) {
  using Kind = GateDecision::Kind;
  if (s.session_state == "paused")
    return {Kind::kRefuse, "Computer supervision is paused. Resume the session in Computer Control before continuing."};
  if (s.session_state == "emergency_stopped")
    return {Kind::kRefuse,
            "Computer supervision is in emergency stop. Reset the session in Computer Control before any desktop "
            "action can continue."};
  if (!call.supervised) return {Kind::kAllow, {}};
  if (s.session_state == "idle")
    return {Kind::kRefuse,
            "No supervised computer session is active. Start an approval or trusted session from Computer Control "
            "before running desktop actions."};
  if (s.mode == "observe_only" || s.session_state == "observing")
    return {Kind::kRefuse,
            "Computer supervision is currently observe-only. Propose the next action, but do not execute it."};
  if (s.max_actions > 0 && s.action_count >= s.max_actions)
    return {Kind::kRefuse, fmt::format("Computer supervision hit the per-session action limit ({}). Start a fresh "
                                       "session or raise the limit before continuing.",
                                       s.max_actions)};
  if (session_timed_out(s, now_ms))
    return {Kind::kRefuse, fmt::format("Computer supervision timed out after {} ms. Start a fresh session before "
                                       "continuing.",
                                       s.session_timeout_ms)};
  if (!s.allowlist.empty() && call.target && !matches_allowlist(s.allowlist, text::to_lower(*call.target)))
    return {Kind::kRefuse, fmt::format("The requested target '{}' does not match the current computer allowlist. "
                                       "Narrow the action or update the allowlist in Computer Control.",
                                       *call.target)};
  if (s.mode == "approval_required" || s.session_state == "approval_session") {
    // An approval covers exactly the action the user was shown, nothing else.
    const bool approved = s.approval_state == "approved_once" && s.pending_tool == call.tool &&
                          s.pending_action == call.description && s.pending_domain == call.domain &&
                          s.pending_input == call.input_text;
    if (approved) return {Kind::kAllowApproved, {}};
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

ComputerGateOutcome evaluate_computer_gate(const DbHandle& db, const std::string& domain, const std::string& tool_name,
                                           const Tool& tool, const Json& input) {
  return evaluate_computer_gate_at(db, domain, tool_name, tool, input, now_epoch_ms());
}

ComputerGateOutcome evaluate_computer_gate_at(const DbHandle& db, const std::string& domain,
                                              const std::string& tool_name, const Tool& tool, const Json& input,
                                              int64_t now_ms) {
  ComputerGateOutcome out;
  if (!gate_examines(domain, tool_name, tool.safety_level)) return out;

  GateCall call;
  call.domain = domain;
  call.tool = tool_name;
  call.supervised = requires_computer_supervision(domain, tool_name, tool.safety_level);
  call.description = describe_computer_action(tool_name, input);
  call.input_text = to_compact(input);
  call.target = extract_action_target(input);
  out.action_description = call.description;

  auto snapshot = load_computer_supervision(db);
  if (!snapshot) {
    // Never guess a policy: without readable settings nothing examined may run.
    out.allowed = false;
    out.refusal = fmt::format(
        "Computer supervision settings could not be read ({}). No desktop action can run until they are readable.",
        snapshot.error().to_string());
    return out;
  }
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
      break;
    case Kind::kNeedsApproval:
      (void)request_computer_approval(db, domain, tool_name, call.description, call.input_text);
      out.allowed = false;
      out.refusal = d.refusal;
      out.approval_requested = true;
      break;
  }
  return out;
}

}  // namespace kelvarin::dispatcher
