// Which os_tool action a call settles on, from an explicit name or the wording of the request.
#include <gtest/gtest.h>

#include "engine/tools/os_tool/action_inference.h"

using namespace kelvarin;
using kelvarin::os_tool::infer_os_action;

TEST(ActionInference, EveryActionNameYieldsItself) {
  for (const char* name : {"get_state",
                           "list_windows",
                           "inspect_accessibility",
                           "browser_state",
                           "list_processes",
                           "find_files",
                           "read_file",
                           "open_file",
                           "screenshot",
                           "focus",
                           "focus_element",
                           "invoke_element",
                           "click",
                           "double_click",
                           "right_click",
                           "move_mouse",
                           "type_text",
                           "press_key",
                           "hotkey",
                           "scroll",
                           "launch",
                           "open_url",
                           "wait"}) {
    EXPECT_EQ(infer_os_action(Json{{"action", std::string("  ") + name + " "}}), name);
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(infer_os_action(Json{{"action", upper}}), name) << upper;
  }
}

TEST(ActionInference, RequestWording) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Take a Screenshot ", "screenshot"},
      {"screenshot please", "get_state"},
      {"focus control", "focus_element"},
      {"focus element", "focus"},
      {"move pointer", "move_mouse"},
      {"move pointer there", "get_state"},
      {"move mousepad", "move_mouse"},
      {"double-click", "get_state"},
      {"right clicked", "right_click"},
      {"open", "get_state"},
      {"open notepad", "open_url"},
      {"start notepad", "get_state"},
      {"start chrome", "launch"},
      {"open the epcot page", "launch"},
      {"open chrome", "launch"},
      {"open file explorer", "open_file"},
      {"what is running", "get_state"},
      {"what is running on my computer", "list_processes"},
      {"whats running", "list_processes"},
      {"what\u2019s running", "get_state"},
      {"which browser is open", "browser_state"},
      {"current page", "browser_state"},
      {"browser", "browser_state"},
      {"check the browser", "get_state"},
      {"list", "list_windows"},
      {"lists", "get_state"},
      {"playlist window", "list_windows"},
      {"inspect", "get_state"},
      {"inspect ui", "inspect_accessibility"},
      {"click the file icon", "click"},
      {"click to find the file", "find_files"},
      {"show the file list", "read_file"},
      {"click element save", "invoke_element"},
      {"press button ok", "invoke_element"},
      {"click save", "click"},
      {"press enter", "press_key"},
      {"hotkey ctrl+l", "hotkey"},
      {"scroll up", "scroll"},
      {"wait 2 seconds", "wait"},
      {"https://example.com", "open_url"},
      {"dance", "get_state"},
  };
  for (const auto& [text, action] : cases) {
    EXPECT_EQ(infer_os_action(Json{{"input", text}}), action) << text;
  }
}

TEST(ActionInference, WhichTextIsExamined) {
  EXPECT_EQ(infer_os_action(Json::object()), "get_state");
  EXPECT_EQ(infer_os_action(Json{{"input", "  "}, {"query", "take a screenshot"}}), "get_state");
  EXPECT_EQ(infer_os_action(Json{{"query", "take a screenshot"}}), "screenshot");
  EXPECT_EQ(infer_os_action(Json{{"action", "  "}, {"command", "scroll"}}), "scroll");
  EXPECT_EQ(infer_os_action(Json{{"action", "dance"}, {"input", "take a screenshot"}}), "get_state");
  EXPECT_EQ(infer_os_action(Json("take a screenshot")), "screenshot");
}
