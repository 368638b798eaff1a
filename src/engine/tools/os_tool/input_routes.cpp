// Routes that drive the pointer and the keyboard with synthesized input events.
#include <string_view>

#include "engine/tools/os_tool/desktop_input.h"
#include "engine/tools/os_tool/action_quote.h"
#include "engine/tools/os_tool/input_delivery.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/routes.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

constexpr const char* kTool = "os_tool";

// Wraps the words as an execution failure of os_tool. The unexpected value converts to every
// result type used here, so the routes and parse_all can both return it directly.
tl::unexpected<ToolError> failed(std::string details) {
  return tool_fail(ToolError::execution_failed(kTool, std::move(details)));
}

// True when `word` stands in `t` as a word of its own (letters around it do not count).
bool has_word(const std::string& t, std::string_view word) {
  // Expects lower-cased text: a capital would count as a word boundary. Digits and bytes from 0x80
  // up count as letters, so a multi-byte UTF-8 character beside the word also makes it part of a
  // longer one. The cast matters because char may be signed, and such bytes would then compare as
  // negative.
  auto is_letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (static_cast<unsigned char>(c) >= 0x80);
  };
  // A rejected hit moves the search on by one byte instead of ending it. In "popup up" the hit at
  // 3 fails because a "p" stands before it, then the hit at 6 has a space before it and the end of
  // the text after it, so the answer is true.
  for (size_t at = t.find(word); at != std::string::npos; at = t.find(word, at + 1)) {
    const bool left = at == 0 || !is_letter(t[at - 1]);
    const size_t end = at + word.size();
    const bool right = end >= t.size() || !is_letter(t[end]);
    if (left && right) return true;
  }
  return false;
}

// Presses a whole key combination: every key but the last held, the last clicked, then released.
void plan_combination(DesktopInput& input, const std::vector<DesktopKey>& keys) {
  // Needs at least one key, since back() and size() - 1 have no meaning on an empty list; both
  // callers come here with two or more. Ctrl, Shift and T become: press Ctrl, press Shift, click
  // T, release Shift, release Ctrl.
  for (size_t i = 0; i + 1 < keys.size(); ++i) input.press_key(keys[i], "Failed to press hotkey modifier: ");
  input.click_key(keys.back(), "Failed to trigger hotkey: ");
  // The counter is unsigned, so it is tested before it is lowered: three keys start it at 2, the
  // body sees 1 and then 0, and the loop ends without an index below zero.
  for (size_t i = keys.size() - 1; i-- > 0;) input.release_key(keys[i], "Failed to release hotkey modifier: ");
}

// Every token as a key, or the unsupported-token failure of the first that is none.
ToolResult<std::vector<DesktopKey>> parse_all(const std::vector<std::string>& tokens) {
  std::vector<DesktopKey> keys;
  for (const auto& token : tokens) {
    // One unknown token fails the whole list. The routes parse before they plan a key, so a
    // combination is never sent with a part left out.
    auto key = parse_key_token(token);
    if (!key) return failed("Unsupported key token '" + token + "'.");
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace

Answer pointer_click_route(const Json& input, const std::string& action, std::stop_token stop) {
  auto driver = init_desktop_input();
  if (!driver) return tool_fail(driver.error());
  auto pos = coordinate_args(input);
  if (!pos) return failed(action + " action requires `x` and `y` coordinates.");
  const bool right = action == "right_click";
  // Decided before anything is planned, so a refused destination returns with the pointer where it
  // was.
  auto destination = input_destination(input);
  if (!destination) return tool_fail(destination.error());
  // The move and the clicks are queued in one plan and go out as a single burst, so the
  // destination check in deliver_input covers them together.
  driver->move_pointer(pos->first, pos->second, "Failed to move mouse: ");
  driver->click_button(right ? MouseButton::Right : MouseButton::Left, "Failed to click mouse: ");
  // The second left click joins the first in the same batch. The answer still reports the button
  // as "left"; only its "action" tells a double click from a single one.
  if (action == "double_click") driver->click_button(MouseButton::Left, "Failed to complete double click: ");
  if (auto sent = deliver_input(*driver, *destination, "the click", std::move(stop)); !sent)
    return tool_fail(sent.error());
  return to_compact(Json{
      {"action", action}, {"x", pos->first}, {"y", pos->second}, {"button", right ? "right" : "left"}, {"ok", true}});
}

Answer move_mouse_route(const Json& input, std::stop_token stop) {
  auto driver = init_desktop_input();
  if (!driver) return tool_fail(driver.error());
  auto pos = coordinate_args(input);
  if (!pos) return failed("Move mouse requires `x` and `y` coordinates.");
  auto destination = input_destination(input);
  if (!destination) return tool_fail(destination.error());
  // Only a move is planned, yet it needs a destination like a click does and passes through the
  // same check.
  driver->move_pointer(pos->first, pos->second, "Failed to move mouse: ");
  if (auto sent = deliver_input(*driver, *destination, "the pointer move", std::move(stop)); !sent)
    return tool_fail(sent.error());
  return to_compact(Json{{"action", "move_mouse"}, {"x", pos->first}, {"y", pos->second}, {"ok", true}});
}

Answer keyboard_type_route(const std::string& t, const Json& input, std::stop_token stop) {
  auto driver = init_desktop_input();
  if (!driver) return tool_fail(driver.error());
  auto destination = input_destination(input);
  if (!destination) return tool_fail(destination.error());
  // The text does not go through the driver opened above: deliver_text takes only the text and the
  // destination, and splits the text into bursts of at most kBurstChars characters. Opening the
  // driver first makes an unusable one fail before a destination is decided.
  if (auto sent = deliver_text(t, *destination, "Failed to type text: ", std::move(stop)); !sent)
    return tool_fail(sent.error());
  // Where the characters went, by the window they went to.
  std::string window = readable_quote(destination->value("title", std::string()));
  // The process name is added in brackets after the title, and left out when the destination
  // carries none, so no empty pair of brackets appears.
  if (const std::string process = destination->value("process", std::string()); !process.empty())
    window += " (" + process + ")";
  return to_compact(Json{{"action", "type_text"},
                         {"typed_chars", text::char_count(t)},
                         {"window", window},
                         {"method", "keyboard_text"},
                         {"ok", true}});
}

Answer press_key_route(const Json& input, std::stop_token stop) {
  auto driver = init_desktop_input();
  if (!driver) return tool_fail(driver.error());
  const auto tokens = key_list_arg(input);
  if (tokens.empty()) return failed("Press key requires a `key` value.");
  // A combination such as "ctrl+l" is pressed whole; pressing only its first key would report a
  // success that did not happen.
  auto keys = parse_all(tokens);
  if (!keys) return tool_fail(keys.error());
  auto destination = input_destination(input);
  if (!destination) return tool_fail(destination.error());
  // A lone key is clicked under its own failure prefix; with two or more, the earlier ones are
  // held around the last.
  if (keys->size() == 1) {
    driver->click_key(keys->front(), "Failed to press key: ");
  } else {
    plan_combination(*driver, *keys);
  }
  if (auto sent = deliver_input(*driver, *destination, "the keys", std::move(stop)); !sent)
    return tool_fail(sent.error());
  // "key" holds only the first token, even for a combination. The tokens ctrl and l answer with
  // "key" as ctrl and "keys" as both; a single key gets no "keys" member.
  Json answer = {{"action", "press_key"}, {"key", tokens.front()}};
  if (tokens.size() > 1) answer["keys"] = tokens;
  answer["ok"] = true;
  return to_compact(answer);
}

Answer hotkey_route(const Json& input, std::stop_token stop) {
  auto driver = init_desktop_input();
  if (!driver) return tool_fail(driver.error());
  const auto tokens = key_list_arg(input);
  // Unlike press_key, a single token is refused here, which also gives plan_combination the two
  // keys it counts on.
  if (tokens.size() < 2) return failed("Hotkey requires at least two key tokens, like `Ctrl+L`.");
  auto keys = parse_all(tokens);
  if (!keys) return tool_fail(keys.error());
  auto destination = input_destination(input);
  if (!destination) return tool_fail(destination.error());
  plan_combination(*driver, *keys);
  if (auto sent = deliver_input(*driver, *destination, "the keys", std::move(stop)); !sent)
    return tool_fail(sent.error());
  return to_compact(Json{{"action", "hotkey"}, {"keys", tokens}, {"ok", true}});
}

Answer scroll_route(const Json& input, std::stop_token stop) {
  auto driver = init_desktop_input();
  if (!driver) return tool_fail(driver.error());
  // Without a "direction" the request text speaks (or the whole call, as "scroll_up" does),
  // and there only the word "up" counts: "popup" in some other key is no direction.
  bool up = false;
  // Inside an explicit direction "up" may stand anywhere, so "Upwards" counts. Once a direction is
  // found, the action and the request text are not consulted, and a value without "up" leaves the
  // scroll downward.
  if (auto d = first_string_arg(input, {"direction"})) {
    up = text::contains(text::to_lower(*d), "up");
  } else {
    const std::string action = text::to_lower(first_string_arg(input, {"action"}).value_or(""));
    up = action == "scroll_up" || has_word(text::to_lower(primary_text_arg(input)), "up");
  }
  // Negative amounts scroll up and positive ones down; three notches is the default either way.
  int64_t amount = up ? -3 : 3;
  // A given amount replaces the default, sign included. With "up", 5 becomes -5 while -5 stays as
  // it is; without it, -5 still scrolls up. Only positive values are negated, so the negation
  // cannot overflow.
  if (auto given = integer_arg(input, {"amount", "delta", "lines"})) {
    amount = *given;
    // A count of notches with "up" beside it means that many notches up, not down.
    if (up && amount > 0) amount = -amount;
  }
  // Only "x" and "horizontal", in any letter case, choose the horizontal axis; any other word
  // falls back to vertical.
  const std::string axis_text = text::to_lower(first_string_arg(input, {"axis"}).value_or("vertical"));
  const bool horizontal = axis_text == "x" || axis_text == "horizontal";
  // Keeps the low 32 bits, so negative amounts survive the narrowing and 4294967299 becomes 3. The
  // answer reports this narrowed value, the one that was planned.
  const auto amount32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(amount)));
  auto destination = input_destination(input);
  if (!destination) return tool_fail(destination.error());
  driver->scroll(amount32, horizontal ? ScrollAxis::Horizontal : ScrollAxis::Vertical, "Failed to scroll: ");
  if (auto sent = deliver_input(*driver, *destination, "the scroll", std::move(stop)); !sent)
    return tool_fail(sent.error());
  return to_compact(
      Json{{"action", "scroll"}, {"amount", amount32}, {"axis", horizontal ? "horizontal" : "vertical"}, {"ok", true}});
}

}  // namespace kelvarin::os_tool
