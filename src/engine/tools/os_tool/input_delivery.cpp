#include "engine/tools/os_tool/input_delivery.h"

#include <fmt/format.h>

#include "engine/tools/os_tool/action_summary.h"
#include "support/text.h"
#include "support/utf8.h"

namespace kelvarin::os_tool {

namespace {

constexpr const char* kTool = "os_tool";
constexpr std::string_view kStoppedTyping = "Typing was stopped after ";

tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

std::string window_named(const Json& destination) {
  std::string name = "window " + readable_quote(destination.value("title", std::string()));
  const std::string process = destination.value("process", std::string());
  if (!process.empty()) name += " (" + process + ")";
  return name;
}

std::string receiver_named(const DeliveryCheck& check) {
  return check.receiver.empty() ? "no window" : "window " + check.receiver;
}

// The text cut into bursts of whole characters.
std::vector<std::string> bursts_of(const std::string& s) {
  std::vector<std::string> out;
  std::string burst;
  size_t chars = 0;
  for (size_t at = 0; at < s.size();) {
    const size_t end = text::next_char_end(s, at);
    burst.append(s, at, end - at);
    at = end;
    if (++chars == kBurstChars) {
      out.push_back(std::move(burst));
      burst.clear();
      chars = 0;
    }
  }
  if (!burst.empty()) out.push_back(std::move(burst));
  return out;
}

Json with_activation(const Json& destination, bool activate) {
  Json d = destination;
  d["activate"] = activate;
  return d;
}

}  // namespace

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
  if (!lookup.window && lookup.none.empty() && !lookup.unreadable) lookup.none = "no_focus";
  if (auto refusal = destination_refusal(lookup)) return failed(*refusal);
  return Json{{"id", lookup.window->id},
              {"title", lookup.window->title},
              {"process", lookup.window->process},
              {"kind", "keys"}};
}

ToolResult<void> deliver_input(DesktopInput& plan, const Json& destination, const std::string& what,
                               std::stop_token stop) {
  DeliveryCheck check;
  auto sent = plan.send(std::move(stop), with_activation(destination, true), &check);
  if (sent || check.kind.empty()) return sent;
  const bool keys = destination.value("kind", std::string()) == "keys";
  if (check.kind == "left")
    return failed(fmt::format("The {} moved to {} before {} went out; nothing was sent.",
                              keys ? "focus" : "window on top", receiver_named(check), what));
  if (check.kind == "not_receiving") {
    return failed(fmt::format("The {} could not be made to receive {} ({} {}); nothing was sent.",
                              window_named(destination), what, keys ? "the keyboard focus is on" : "on top there is",
                              receiver_named(check)));
  }
  return failed(
      fmt::format("The {} moved to {} while {} went out, so {} may have gone there; the action is not "
                  "complete.",
                  keys ? "focus" : "window on top", receiver_named(check), what, what));
}

ToolResult<void> deliver_text(const std::string& t, const Json& destination, const std::string& failure,
                              std::stop_token stop) {
  const size_t total = text::char_count(t);
  size_t typed = 0;
  bool first = true;
  for (const auto& burst : bursts_of(t)) {
    if (stop.stop_requested())
      return failed(fmt::format("{}{} of {} characters; the rest was not typed.", kStoppedTyping, typed, total));
    DesktopInput plan;
    plan.enter_text(burst, failure);
    DeliveryCheck check;
    // A burst is short and runs to its end: a stop takes effect between bursts, where the count
    // of what was typed is known.
    auto sent = plan.send({}, with_activation(destination, first), &check);
    if (!sent && check.kind.empty()) return sent;
    if (!sent && check.kind == "not_receiving")
      return failed(fmt::format("The {} could not be given the keyboard focus (it is on {}); nothing was typed.",
                                window_named(destination), receiver_named(check)));
    if (!sent) {
      // Seen before the burst, none of it went out; seen after, some of it may have gone elsewhere.
      const std::string maybe = check.kind == "moved" && !check.receiver.empty()
                                    ? fmt::format(" (the next {} may have gone there)", text::char_count(burst))
                                    : "";
      return failed(fmt::format("The focus moved to {} after {} of {} characters{}; the rest was not typed.",
                                receiver_named(check), typed, total, maybe));
    }
    typed += text::char_count(burst);
    first = false;
  }
  return {};
}

bool is_stopped_typing(std::string_view details) { return details.starts_with(kStoppedTyping); }

}  // namespace kelvarin::os_tool
