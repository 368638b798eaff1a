#pragma once
// The input driver of the pointer and key routes. Operations are planned in order and sent in one
// run of the desktop helper, which stops at the first failing operation and releases any key it
// still holds; each operation carries the text that names its failure.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/tools/tool_error.h"

namespace kelvarin::os_tool {

//! One key: a named key by its virtual-key code, or one character.
struct DesktopKey {
  uint16_t vk = 0;        //!< named key; 0 for a character key
  std::string character;  //!< the lower-cased character of a character key (UTF-8)
  bool operator==(const DesktopKey&) const = default;
};

enum class MouseButton { Left, Right };
enum class ScrollAxis { Vertical, Horizontal };

//! The named key or character key of a token, or nothing.
std::optional<DesktopKey> parse_key_token(const std::string& token);
//! The key tokens of a call: "keys" (array), else "key"/"shortcut"/"combo", else the request text
//! after "press ", "hotkey ", "shortcut ", "key combo " or "combo ".
std::vector<std::string> key_list_arg(const Json& input);

//! How a destination check failed: "not_receiving" (the window could not be made the receiver),
//! "moved" (another window received, or may have received, the events), "popup" (a popup or menu
//! lies over the point), "grabbed" (another client holds a grab), "halted" (the operator paused or
//! stopped the session), with the window that would receive.
struct DeliveryCheck {
  std::string kind;
  std::string receiver;  //!< `"Title" (program)`, or empty when no window received
  bool own = false;      //!< the receiver is Kelvarin's own window: the operator took it
  size_t typed = 0;      //!< characters of typed text that went out before the check failed
  std::string grab;      //!< "keyboard" or "pointer", for a grab of another client
};

class DesktopInput {
 public:
  void move_pointer(int32_t x, int32_t y, std::string failure);
  void click_button(MouseButton button, std::string failure);
  void press_key(const DesktopKey& key, std::string failure);
  void release_key(const DesktopKey& key, std::string failure);
  void click_key(const DesktopKey& key, std::string failure);
  void enter_text(const std::string& text, std::string failure);
  void scroll(int32_t amount, ScrollAxis axis, std::string failure);

  //! Sends every planned operation; a failure is "<the operation's failure text><driver error>".
  //! With a `destination` (the gate's member, plus "activate") the events go out only while that
  //! window receives them; a failed check fills `check` and fails with its kind as the details.
  ToolResult<void> send(std::stop_token stop = {}, const Json& destination = nullptr, DeliveryCheck* check = nullptr);
  bool empty() const { return ops_.empty(); }

 private:
  void add(Json op, std::string failure);
  Json ops_ = Json::array();
  std::vector<std::string> failures_;
};

//! Creates a driver; fails with "Failed to initialize native desktop input: ..." when the desktop
//! helper or the display is missing.
ToolResult<DesktopInput> init_desktop_input();

}  // namespace kelvarin::os_tool
