/*
 * Sends input to one destination window and turns a failed destination check into a sentence that
 * tells how far the input got. The destination comes from input_destination or
 * focused_destination; deliver_input then sends a whole plan in one helper run, while deliver_text
 * types in bursts so that a stop can take effect between them. Both pass a DeliveryCheck to
 * DesktopInput::send. If its kind is still empty after a failure, the trouble was not the
 * destination, and the error is returned unchanged.
 */
#include "engine/tools/os_tool/input_delivery.h"

#include <fmt/format.h>

#include "engine/tools/os_tool/acting_window.h"
#include "engine/tools/os_tool/action_quote.h"
#include "engine/tools/os_tool/gate_members.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kelvarin::os_tool {

namespace {

constexpr const char* kTool = "os_tool";
// is_stopped_typing and is_took_over know these failures by their first words, so a message built
// with either prefix must begin with it.
constexpr std::string_view kStoppedTyping = "Typing was stopped after ";
constexpr std::string_view kTookOver = "You took over: ";

tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

// Gives `window "Title" (program)`, the same form as "window " plus the receiver text that send
// builds. deliver_text compares the two as strings, so both must keep one format.
std::string window_named(const Json& destination) {
  std::string name = "window " + readable_quote(destination.value("title", std::string()));
  const std::string process = destination.value("process", std::string());
  if (!process.empty()) name += " (" + process + ")";
  return name;
}

// A receiver of Kelvarin's own already begins with "Kelvarin's own window", so the word is not put
// before it again.
std::string receiver_named(const DeliveryCheck& check) {
  if (check.receiver.empty()) return "no window";
  return check.own ? check.receiver : "window " + check.receiver;
}

// A popup or another client's grab stood where the input would go.
std::optional<std::string> held_text(const DeliveryCheck& check, const std::string& what) {
  if (check.kind == "popup")
    return fmt::format("A popup or menu ({}) lies over the point and would take {}.", receiver_named(check), what);
  if (check.kind == "grabbed")
    return fmt::format(
        "Another program holds the {} (an open menu or popup, or the window manager's switcher), so {} would go "
        "to it instead of the focused {}.",
        check.grab.empty() ? "keyboard" : check.grab, what, receiver_named(check));
  if (check.kind == "halted")
    return fmt::format("The operator paused or stopped the session, so {} did not go out.", what);
  if (check.kind == "became_own")
    return fmt::format(
        "The destination now shows Kelvarin's own page ({}), which no desktop action may touch, so {} did not go "
        "there.",
        check.receiver, what);
  // The remaining kinds are worded by the callers, which know whether keys or pointer events were
  // sent and how much went out.
  return std::nullopt;
}

// The text cut into bursts of whole characters.
std::vector<std::string> bursts_of(const std::string& s) {
  // Cuts only at character ends, so no UTF-8 sequence is divided between two helper runs. The last
  // burst may be shorter, and an empty text gives no burst, so deliver_text then succeeds without
  // sending.
  std::vector<std::string> out;
  std::string burst;
  size_t chars = 0;
  for (size_t at = 0; at < s.size();) {
    const size_t end = text::next_char_end(s, at);
    burst.append(s, at, end - at);
    at = end;
    if (++chars == kBurstChars) {
      out.push_back(std::move(burst));
      // The string was moved from and its content is unspecified, so it is cleared before reuse.
      burst.clear();
      chars = 0;
    }
  }
  if (!burst.empty()) out.push_back(std::move(burst));
  return out;
}

Json with_activation(const Json& destination, bool activate) {
  // Works on a copy, so the caller's destination keeps its members for the next burst and for the
  // messages.
  Json d = destination;
  d["activate"] = activate;
  return d;
}

}  // namespace

// A destination already set in the input is taken as it is if it has an id, and no new lookup is
// made. Otherwise the acting window is looked up, and a refusal or a missing window becomes a
// failure.
ToolResult<Json> input_destination(const Json& input) {
  if (input.is_object())
    if (auto it = input.find(kDestinationKey); it != input.end() && it->is_object() && it->contains("id")) return *it;
  const auto lookup = acting_window(input);
  if (!lookup) return failed("This action sends no input to a window.");
  if (auto refusal = destination_refusal(*lookup)) return failed(*refusal);
  Json member = destination_member(input, *lookup);
  if (member.is_null()) return failed("No window could be found to receive the input; focus the target window first.");
  return member;
}

ToolResult<Json> focused_destination() {
  WindowLookup lookup = focused_window();
  // For a pointer move, destination_member takes such an empty lookup as the bare desktop. Keys
  // need a window, so the lookup is given a reason before the refusal test, and the window is read
  // only after that test.
  if (!lookup.window && lookup.none.empty() && !lookup.unreadable) lookup.none = "no_focus";
  if (auto refusal = destination_refusal(lookup)) return failed(*refusal);
  return Json{{"id", lookup.window->id},
              {"title", lookup.window->title},
              {"process", lookup.window->process},
              {"kind", "keys"}};
}

// Sends the plan once and picks the message from the check. The order of the tests matters: popup,
// grab and halt come before the test for Kelvarin's own window, so they are named as such whoever
// the receiver is.
ToolResult<void> deliver_input(DesktopInput& plan, const Json& destination, const std::string& what,
                               std::stop_token stop) {
  DeliveryCheck check;
  auto sent = plan.send(std::move(stop), with_activation(destination, true), &check);
  if (sent || check.kind.empty()) return sent;
  // Keys follow the focus and pointer events follow the window on top, so the kind of destination
  // decides which of the two the messages name.
  const bool keys = destination.value("kind", std::string()) == "keys";
  if (auto held = held_text(check, what)) return failed(*held + " Nothing more was sent.");
  if (check.own)
    return failed(fmt::format("{}the {} moved to {} while {} went out; nothing more was sent.", kTookOver,
                              keys ? "focus" : "window on top", receiver_named(check), what));
  // This kind is told apart from the last case below: here nothing had gone out yet, while there
  // some events may have reached the other window.
  if (check.kind == "left")
    return failed(fmt::format("The {} moved to {} before {} went out; nothing was sent.",
                              keys ? "focus" : "window on top", receiver_named(check), what));
  if (check.kind == "not_receiving") {
    return failed(fmt::format("The {} could not be made to receive {} ({} {}); nothing was sent.",
                              window_named(destination), what, keys ? "the keyboard focus is on" : "on top there is",
                              receiver_named(check)));
  }
  // Reached by "moved" and by kinds not named above, so the text leaves open where the input went.
  return failed(
      fmt::format("The {} moved to {} while {} went out, so {} may have gone there; the action is not "
                  "complete.",
                  keys ? "focus" : "window on top", receiver_named(check), what, what));
}

// Types burst by burst and stops at the first failure, with a message that normally gives the
// number of characters already typed. `failure` is the text that the plan puts before a helper
// error on the typing step.
ToolResult<void> deliver_text(const std::string& t, const Json& destination, const std::string& failure,
                              std::stop_token stop) {
  const size_t total = text::char_count(t);
  size_t typed = 0;
  bool first = true;
  for (const auto& burst : bursts_of(t)) {
    if (stop.stop_requested())
      return failed(fmt::format("{}{} of {} characters; the rest was not typed.", kStoppedTyping, typed, total));
    // A new plan for each burst, because send does not empty its queue and a reused plan would
    // type the earlier bursts again.
    DesktopInput plan;
    plan.enter_text(burst, failure);
    DeliveryCheck check;
    // The helper checks the destination before every key; a stop from here takes effect between
    // bursts, the operator's hold at the next key.
    auto sent = plan.send({}, with_activation(destination, first), &check);
    if (!sent && check.kind.empty()) return sent;
    // On failure this adds the part of the burst that went out; a successful burst leaves
    // check.typed at 0 and is counted whole at the end of the loop. With bursts of 8, two complete
    // and 3 characters of the third give 8 + 8 + 3 = 19.
    typed += check.typed;
    const std::string went = fmt::format("{} of {} characters went to the {}", typed, total, window_named(destination));
    if (!sent && check.kind == "halted")
      return failed(
          fmt::format("{}{} of {} characters (the operator paused or stopped the session); {}; the rest "
                      "was not typed.",
                      kStoppedTyping, typed, total, went));
    if (!sent && check.kind == "not_receiving")
      return failed(fmt::format("The {} could not be given the keyboard focus (it is on {}); nothing was typed.",
                                window_named(destination), receiver_named(check)));
    // A successful burst skips the lookup, since its check holds no kind to describe.
    if (auto held = sent ? std::nullopt : held_text(check, "the keys"))
      return failed(fmt::format("{} {}; the rest was not typed.", *held, went));
    if (!sent && check.own)
      return failed(
          fmt::format("{}the focus moved to {}; {}; the rest was not typed.", kTookOver, receiver_named(check), went));
    // The helper counts a character only once it has seen it reach the window, so the count is
    // what the window got.
    if (!sent && check.kind == "moved" && "window " + check.receiver == window_named(destination))
      return failed(fmt::format("The focus left the {} for a moment after {} of {} characters; the rest was not typed.",
                                window_named(destination), typed, total));
    if (!sent)
      return failed(fmt::format("The focus moved to {} after {} of {} characters; the rest was not typed.",
                                receiver_named(check), typed, total));
    typed += text::char_count(burst);
    // Only the first burst goes out with "activate" true. Later ones must find the window still
    // receiving, so a focus that moved in between ends the typing.
    first = false;
  }
  return {};
}

// Works on the error's details alone, so it also holds after the failure has passed through other
// callers, as long as nothing was put before the text.
bool is_stopped_typing(std::string_view details) { return details.starts_with(kStoppedTyping); }

bool is_took_over(std::string_view details) { return details.starts_with(kTookOver); }

}  // namespace kelvarin::os_tool
