// Inspection and element actions against real GTK windows (our test window and Debian's
// gtk3-widget-factory); effects are checked through AT-SPI and the window's own reports.
#include <gtest/gtest.h>

#include "engine/tools/os_tool/gate_members.h"
#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"

using namespace kelvarin;
using namespace kelvarin::desktop_test;

namespace {

// Runs each test with the fixture's window open and active, so that searches without a hint start
// there. An action is asked of the tool by control name or type, and the outcome is then compared
// with what AT-SPI or the window's own events say, since the tool's "verified" alone would only be
// its word. Tests that need a second application start gtk3-widget-factory, which takes the
// activation.
class Elements : public DesktopTest {
 protected:
  Elements() : DesktopTest(/*with_window=*/true) {}
  // Looks only in the test window's process. The caller owns the reference it gets and releases it
  // with g_object_unref; null means no match.
  AtspiAccessible* find(AtspiRole role, const std::string& name) { return atspi_find(window_->pid(), role, name); }
};

}  // namespace

TEST_F(Elements, InspectionFindsControlsByNameAndType) {
  const Json button = call(Json{{"action", "inspect_accessibility"}, {"name", "Press Me"}, {"control_type", "Button"}});
  EXPECT_EQ(button["action"], "inspect_accessibility");
  // The selector repeats just the criteria that were given, so a request without any yields an
  // empty object further down.
  EXPECT_EQ(button["selector"], Json({{"name", "Press Me"}, {"control_type", "Button"}}));
  EXPECT_EQ(button["search_scope"], "active_window");
  EXPECT_EQ(button["match_count"], 1);
  ASSERT_TRUE(button["matches"].is_object()) << "one match is the object itself";
  EXPECT_EQ(button["matches"]["name"], "Press Me");
  EXPECT_EQ(button["matches"]["process_id"], window_->pid());

  const Json edit = call(Json{{"action", "inspect_accessibility"}, {"control_type", "Edit"}});
  ASSERT_TRUE(edit["matches"].is_object()) << edit;
  EXPECT_EQ(edit["matches"]["name"], "Search");

  // The question mark stands for one character and the star for any run of them: "Pr?ss*" takes
  // "Press Me" with "e" and " Me".
  const Json wildcard = call(Json{{"action", "inspect_accessibility"}, {"name", "Pr?ss*"}});
  EXPECT_EQ(wildcard["match_count"], 1);

  const Json none = call(Json{{"action", "inspect_accessibility"}, {"name", "No Such Control"}});
  // No match is an ordinary answer for an inspection, with null and a count of 0. An action on a
  // missing control fails instead.
  EXPECT_TRUE(none["matches"].is_null());
  EXPECT_EQ(none["match_count"], 0);
  EXPECT_EQ(none["search_scope"], "active_window");

  // An unclosed bracket is a broken wildcard pattern. It must match nothing rather than turn the
  // call into an error.
  const Json malformed = call(Json{{"action", "inspect_accessibility"}, {"name", "[Press"}});
  EXPECT_EQ(malformed["match_count"], 0);

  const Json all = call(Json{{"action", "inspect_accessibility"}});
  EXPECT_EQ(all["selector"], Json::object());
  EXPECT_GE(all["match_count"].get<int>(), 5);
  ASSERT_TRUE(all["matches"].is_array());
  // Without criteria every control qualifies, so the list is held to 20 entries.
  EXPECT_LE(all["matches"].size(), 20u);
}

TEST_F(Elements, PreferredAppWindowAndDesktopRoot) {
  Child factory({"gtk3-widget-factory"});
  ASSERT_TRUE(eventually([&] { return x_active_pid() == factory.pid(); }, std::chrono::seconds(30)))
      << "gtk3-widget-factory did not come up";
  // A window can be active before its controls can be found through AT-SPI, so a check box is
  // awaited as well. The empty name leaves the name open. Each reference found is released at
  // once, as only its existence matters.
  ASSERT_TRUE(eventually([&] {
    AtspiAccessible* box = atspi_find(factory.pid(), ATSPI_ROLE_CHECK_BOX, "");
    if (box) g_object_unref(box);
    return box != nullptr;
  }));

  // The factory is active; our button lies elsewhere on the desktop.
  const Json elsewhere = call(Json{{"action", "inspect_accessibility"}, {"name", "Press Me"}});
  // The active window has no such button, so the search widens to the whole desktop and the scope
  // says so.
  EXPECT_EQ(elsewhere["search_scope"], "desktop_root");
  EXPECT_EQ(elsewhere["matches"]["process_id"], window_->pid());

  // With the factory still active, the hinted search would find its check boxes even if the hint
  // were ignored. Activating our window first means that only the hint can lead there.
  x_activate(window_->pid());
  ASSERT_TRUE(eventually([&] { return x_active_pid() == window_->pid(); }));
  const Json preferred =
      call(Json{{"action", "inspect_accessibility"}, {"app_hint", "widget-factory"}, {"control_type", "CheckBox"}});
  EXPECT_EQ(preferred["search_scope"], "preferred_app_window");
  ASSERT_GE(preferred["match_count"].get<int>(), 1);
  // One match is a bare object and several are an array, so both forms are reduced to the first
  // match.
  const Json first = preferred["matches"].is_array() ? preferred["matches"][0] : preferred["matches"];
  EXPECT_EQ(first["process_id"], factory.pid());
  EXPECT_EQ(first["control_type"], "ControlType.CheckBox");
  // The check box that was reported exists as such in the factory.
  AtspiAccessible* box = atspi_find(factory.pid(), ATSPI_ROLE_CHECK_BOX, first["name"].get<std::string>());
  EXPECT_TRUE(box);
  if (box) g_object_unref(box);
}

TEST_F(Elements, InvokeClicksTheButton) {
  const Json answer = call(Json{{"action", "click"}, {"name", "Press Me"}});
  // A click that names a control and gives no position becomes an invoke of that control, and the
  // answer carries the resolved action, not the requested one.
  EXPECT_EQ(answer["action"], "invoke_element");
  EXPECT_EQ(answer["method"], "invoke_pattern");
  EXPECT_EQ(answer["search_scope"], "active_window");
  EXPECT_EQ(answer["element"]["name"], "Press Me");
  EXPECT_TRUE(answer["text_length"].is_null());
  EXPECT_EQ(answer["ok"], true);
  EXPECT_TRUE(window_->next_event_named("clicked"));
}

TEST_F(Elements, ToggleChangesTheCheckBox) {
  AtspiAccessible* box = find(ATSPI_ROLE_CHECK_BOX, "Dark mode");
  ASSERT_TRUE(box);
  // The box must start unchecked, or the later wait for the checked state would pass without any
  // toggle.
  EXPECT_FALSE(atspi_has_state(box, ATSPI_STATE_CHECKED));
  const Json answer = call(Json{{"input", "toggle the dark mode switch"}});
  // The plain request is split into a name and a type: "switch" becomes CheckBox, and "dark mode"
  // finds "Dark mode" because case is ignored.
  EXPECT_EQ(answer["selector"], Json({{"name", "dark mode"}, {"control_type", "CheckBox"}}));
  EXPECT_EQ(answer["method"], "toggle_pattern");
  EXPECT_EQ(answer["verification"], "toggle_state_changed");
  EXPECT_EQ(answer["verified"], true);
  EXPECT_TRUE(eventually([&] { return atspi_has_state(box, ATSPI_STATE_CHECKED); }));
  auto toggled = window_->next_event_named("toggled");
  ASSERT_TRUE(toggled);
  EXPECT_EQ((*toggled)["active"], true);
  g_object_unref(box);
}

TEST_F(Elements, TypeTextSetsTheValue) {
  const std::string typed = "Grüße 😀";
  const Json answer = call(Json{{"action", "type_text"}, {"text", typed}, {"name", "Search"}});
  EXPECT_EQ(answer["method"], "value_pattern");
  EXPECT_EQ(answer["verification"], "value_pattern_roundtrip");
  // The emoji lies outside the basic plane and takes two UTF-16 units, so the same text has length
  // 8 here and 7 in typed_chars, which counts characters.
  EXPECT_EQ(answer["text_length"], 8);  // UTF-16 units
  EXPECT_EQ(answer["typed_chars"], 7);
  // The list fixes the order of the keys as well as their names; typed_chars comes after ok.
  const std::vector<std::string> keys = {"action",
                                         "selector",
                                         "search_scope",
                                         "method",
                                         "element",
                                         "post_action_focused_element",
                                         "post_action_element",
                                         "verification",
                                         "verified",
                                         "text_length",
                                         "ok",
                                         "typed_chars"};
  std::vector<std::string> got;
  for (auto it = answer.begin(); it != answer.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  AtspiAccessible* entry = find(ATSPI_ROLE_TEXT, "Search");
  ASSERT_TRUE(entry);
  // The text is read back from the entry itself, independently of the round trip the answer
  // reports.
  EXPECT_TRUE(eventually([&] { return atspi_text(entry) == typed; })) << atspi_text(entry);
  g_object_unref(entry);
}

TEST_F(Elements, FocusMovesTheKeyboardFocus) {
  const Json answer = call(Json{{"action", "focus"}, {"name", "Search"}});
  EXPECT_EQ(answer["action"], "focus_element");
  EXPECT_EQ(answer["method"], "focus");
  EXPECT_EQ(answer["verification"], "focused_element_confirmed");
  AtspiAccessible* entry = find(ATSPI_ROLE_TEXT, "Search");
  ASSERT_TRUE(entry);
  // No waiting here: the answer has already said that the focus was confirmed, so AT-SPI must show
  // it at once.
  EXPECT_TRUE(atspi_has_state(entry, ATSPI_STATE_FOCUSED));
  g_object_unref(entry);
}

TEST_F(Elements, TypeTextFocusesThenTypesWhenNoValueCanBeSet) {
  // A button has no value to set, so the tool gives it the focus and sends real key events. That
  // is why the proof is a key report from the window and not a text in AT-SPI.
  const Json answer = call(Json{{"action", "type_text"}, {"text", "x"}, {"name", "Press Me"}});
  EXPECT_EQ(answer["method"], "uia_focus_then_type");
  EXPECT_EQ(answer["verification"], "focused_for_keyboard_typing");
  EXPECT_EQ(answer["typed_chars"], 1);
  auto key = window_->next_event_named("key");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)["key"], "x");
}

TEST_F(Elements, UnpreparedElementIsAFailure) {
  // The pad is found but can be prepared neither by setting a value nor by focusing it. The error
  // must say so, and thereby differ from the one for a control that does not exist.
  auto r = run_os_tool(Json{{"action", "type_text"}, {"text", "x"}, {"name", "pad"}, {"control_type", "Text"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().details.find("Matched UI Automation element could not be prepared for text input."),
            std::string::npos)
      << r.error().details;
}

TEST_F(Elements, NoMatchIsReportedAsBlocked) {
  // The hint names no running application, so the report falls back to the active window for its
  // scope and its candidates.
  auto r = run_os_tool(Json{{"action", "invoke_element"}, {"name", "Nothing Like This"}, {"app_hint", "no-such-app"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tool, "os_tool");
  const std::string& details = r.error().details;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // has to hold before the next step, which cuts off the 12 characters of "UIA_BLOCKED:" and
  // parses the rest as JSON.
  ASSERT_EQ(details.rfind("UIA_BLOCKED:", 0), 0u) << details;
  const Json report = Json::parse(details.substr(12));
  EXPECT_EQ(report["action"], "invoke_element");
  EXPECT_EQ(report["app_hint"], "no-such-app");
  EXPECT_EQ(report["search_scope"], "active_window");
  EXPECT_EQ(report["active_window"]["process_id"], window_->pid());
  EXPECT_EQ(report["retry_hint"],
            "The requested control was not found in the preferred app window. Try a more specific control name, or "
            "focus the correct window first.");
  ASSERT_TRUE(report["candidates"].is_array());
  EXPECT_LE(report["candidates"].size(), 8u);
  bool press = false;
  // The candidates offer controls that do exist, at most 8 of them, so that a caller can choose a
  // better name.
  for (const auto& c : report["candidates"]) press = press || c["name"] == "Press Me";
  EXPECT_TRUE(press);

  // Nothing was typed when no control matched.
  auto typed = run_os_tool(Json{{"action", "type_text"}, {"text", "zz"}, {"name", "Nothing Like This"}});
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().details.rfind("UIA_BLOCKED:", 0), 0u);
}

// With a supervision allowlist a control is taken only from a window the list names: a match in
// another window is refused by that window's name and left alone, and the search goes on to a
// window that is allowed.
TEST_F(Elements, ControlSearchHeldToTheAllowedWindows) {
  Child factory({"gtk3-widget-factory"});
  ASSERT_TRUE(eventually([&] { return x_active_pid() == factory.pid(); }, std::chrono::seconds(30)))
      << "gtk3-widget-factory did not come up";
  AtspiAccessible* factory_box = nullptr;
  // The assignment inside the condition keeps the reference from the attempt that succeeded;
  // earlier attempts leave null. It is released at the end of the test.
  ASSERT_TRUE(eventually([&] { return (factory_box = atspi_find(factory.pid(), ATSPI_ROLE_CHECK_BOX, "")); }));
  // AT-SPI hands over a newly allocated string, so it is copied and then freed with g_free.
  gchar* box_name = atspi_accessible_get_name(factory_box, nullptr);
  const std::string factory_box_name = box_name ? box_name : "";
  g_free(box_name);
  // An empty name would not narrow the later search to this check box.
  ASSERT_FALSE(factory_box_name.empty());
  // The state is remembered instead of assumed, and compared after each group of actions to show
  // that the factory's box was not touched.
  const bool factory_box_checked = atspi_has_state(factory_box, ATSPI_STATE_CHECKED);
  // Adds the allowlist to the request the way the tool expects it and returns the raw result,
  // because refusals are expected as often as successes.
  const auto held = [](Json input, std::vector<std::string> allowed) {
    return run_os_tool(os_tool::with_allowed_windows(input, allowed));
  };
  // The text begins with the quote that closes the target's name, so it can be joined directly to
  // the end of that name.
  const std::string not_allowed = "' does not match the current computer allowlist.";

  // The factory is active and allowed; the button lies in our window, which is not.
  auto refused = held(Json{{"action", "invoke_element"}, {"name", "Press Me"}}, {"widget-factory"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details.rfind("The requested target 'Kelvarin Test Window (", 0), 0u)
      << refused.error().details;
  EXPECT_NE(refused.error().details.find(not_allowed), std::string::npos) << refused.error().details;
  // A check box in the active factory is passed over for the one in the allowed window.
  auto toggled = held(Json{{"action", "invoke_element"}, {"control_type", "CheckBox"}}, {"Kelvarin Test Window"});
  ASSERT_TRUE(toggled) << tool_error_message(toggled.error());
  const Json answer = Json::parse(*toggled);
  EXPECT_EQ(answer["element"]["name"], "Dark mode");
  EXPECT_EQ(answer["element"]["process_id"], window_->pid());
  // The allowed window is not the active one, so its check box is reached only by the desktop-wide
  // search.
  EXPECT_EQ(answer["search_scope"], "desktop_root");
  // The first event from our window is that toggle: the refused button was never clicked.
  auto first = window_->next_event([](const Json&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event"], "toggled") << *first;

  // A control only the factory has is refused by the factory's name, and left as it was.
  auto factory_only = held(Json{{"action", "invoke_element"}, {"name", factory_box_name}}, {"Kelvarin Test Window"});
  ASSERT_FALSE(factory_only);
  EXPECT_NE(factory_only.error().details.find("(gtk3-widget-factory)" + not_allowed), std::string::npos)
      << factory_only.error().details;
  EXPECT_EQ(atspi_has_state(factory_box, ATSPI_STATE_CHECKED), factory_box_checked);

  // Our window active and allowed: the same searches run there, typing included.
  x_activate(window_->pid());
  ASSERT_TRUE(eventually([&] { return x_active_pid() == window_->pid(); }));
  // The entry is a lower-case part of the title "Kelvarin Test Window", so matching ignores case.
  ASSERT_TRUE(held(Json{{"action", "click"}, {"name", "Press Me"}}, {"kelvarin test"}));
  EXPECT_TRUE(window_->next_event_named("clicked"));
  // The button takes no value, so this goes through focus and keyboard: the allowlist must let
  // that path through as well, and the "q" arrives as a key.
  ASSERT_TRUE(held(Json{{"action", "type_text"}, {"text", "q"}, {"name", "Press Me"}}, {"kelvarin test"}));
  auto key = window_->next_event_named("key");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)["key"], "q");
  EXPECT_EQ(atspi_has_state(factory_box, ATSPI_STATE_CHECKED), factory_box_checked);
  g_object_unref(factory_box);
}

TEST_F(Elements, ActsOnControlsOfTheWidgetFactory) {
  Child factory({"gtk3-widget-factory"});
  ASSERT_TRUE(eventually([&] { return x_active_pid() == factory.pid(); }, std::chrono::seconds(30)));
  struct Case {
    const char* name;
    const char* control_type;
    AtspiRole role;
    const char* method;
    const char* verification;
  };
  // The type asked for and the AT-SPI role differ: a toggle button is addressed as Button yet is
  // switched by toggling, and a radio button is selected. The method in the answer shows which way
  // was taken.
  const Case cases[] = {
      {"togglebutton", "Button", ATSPI_ROLE_TOGGLE_BUTTON, "toggle_pattern", "toggle_state_changed"},
      {"Page 2", "RadioButton", ATSPI_ROLE_RADIO_BUTTON, "selection_item_pattern", "selection_item_selected"},
  };
  for (const auto& c : cases) {
    AtspiAccessible* control = nullptr;
    // The factory's window being active does not mean that its controls can be found yet, so each
    // one is awaited.
    ASSERT_TRUE(eventually([&] { return (control = atspi_find(factory.pid(), c.role, c.name)) != nullptr; },
                           std::chrono::seconds(30)));
    // The check is for a change, not for a fixed state. For the radio button this relies on "Page
    // 2" not being selected at the start, as selecting it again would change nothing.
    const bool before = atspi_has_state(control, ATSPI_STATE_CHECKED);
    const Json answer = call(Json{{"action", "invoke_element"},
                                  {"name", c.name},
                                  {"control_type", c.control_type},
                                  {"app_hint", "widget-factory"}});
    EXPECT_EQ(answer["method"], c.method) << answer;
    EXPECT_EQ(answer["verification"], c.verification) << answer;
    EXPECT_EQ(answer["search_scope"], "preferred_app_window");
    EXPECT_EQ(answer["element"]["process_id"], factory.pid());
    EXPECT_TRUE(eventually([&] { return atspi_has_state(control, ATSPI_STATE_CHECKED) != before; })) << c.name;
    g_object_unref(control);
  }
}
