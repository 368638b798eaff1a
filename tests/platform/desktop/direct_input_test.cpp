// Synthesized pointer and keyboard input: the test window reports what arrives.
#include <gtest/gtest.h>

#include "engine/tools/os_tool/acting_window.h"
#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"

using namespace kelvarin;
using namespace kelvarin::desktop_test;

namespace {

// Runs each test with the fixture's own window open. Input goes out through the tool, and its
// effect is read from another side: the events the window reports, the X pointer position or the
// entry's text in AT-SPI. An answer that claims success without any input arriving therefore
// fails.
class DirectInput : public DesktopTest {
 protected:
  DirectInput() : DesktopTest(/*with_window=*/true) {}
  // Hides the fixture's call that returns parsed Json. The raw text lets a test compare an answer
  // byte for byte, key order and number format included.
  std::string call(const Json& input) { return call_text(input); }
  // The pad's position is in screen coordinates, which is why the tests can compare it directly
  // with x_root and y_root of the reported events.
  Json pad_input(const char* action) {
    return Json{{"action", action}, {"x", window_->pad_x()}, {"y", window_->pad_y()}};
  }
  std::pair<int, int> pointer() {
    Display* d = XOpenDisplay(nullptr);
    Window root, child;
    // Starting at -1 keeps coordinates that were never filled in from passing for the corner (0,
    // 0), which is a position the tests move to.
    int rx = -1, ry = -1, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    return {rx, ry};
  }
  // Focuses the entry through AT-SPI itself, not through the tool.
  AtspiAccessible* focus_entry() {
    // The caller owns the returned reference and releases it with g_object_unref; null means the
    // entry was not found.
    AtspiAccessible* entry = atspi_find(window_->pid(), ATSPI_ROLE_TEXT, "Search");
    if (!entry) return nullptr;
    AtspiComponent* c = atspi_accessible_get_component_iface(entry);
    atspi_component_grab_focus(c, nullptr);
    g_object_unref(c);
    // Keys sent before the focus has arrived would go to another widget, so the state is polled
    // after the grab.
    eventually([&] { return atspi_has_state(entry, ATSPI_STATE_FOCUSED); });
    return entry;
  }
};

}  // namespace

TEST_F(DirectInput, ClicksArriveWhereAsked) {
  struct Case {
    const char* action;
    int button;
    const char* kind;
    const char* button_name;
  };
  for (const auto& c : {Case{"click", 1, "single", "left"}, Case{"right_click", 3, "single", "right"},
                        Case{"double_click", 1, "double", "left"}}) {
    Json input = pad_input(c.action);
    input["button"] = "right";  // never read: the action decides the button
    const std::string answer = call(input);
    EXPECT_EQ(answer, to_compact(Json{{"action", c.action},
                                      {"x", window_->pad_x()},
                                      {"y", window_->pad_y()},
                                      {"button", c.button_name},
                                      {"ok", true}}));
    // GTK delivers ordinary presses ahead of the double one, so the filter on the kind is what
    // picks the right event in the double_click case.
    auto press =
        window_->next_event([&](const Json& e) { return e.value("event", "") == "button" && e["kind"] == c.kind; });
    ASSERT_TRUE(press) << c.action;
    // X numbers the buttons: 1 is the left one, 3 the right one.
    EXPECT_EQ((*press)["button"], c.button);
    EXPECT_EQ((*press)["x_root"], window_->pad_x());
    EXPECT_EQ((*press)["y_root"], window_->pad_y());
    // A second click must not merge with the next case's first into a double click.
    call(Json{{"action", "move_mouse"}, {"x", 0}, {"y", 0}});
    // 600 ms is longer than GTK's default double-click time of 400 ms.
    call(Json{{"action", "wait"}, {"ms", 600}});
  }
}

// A click that names a control and gives a position is a pointer click at that position.
TEST_F(DirectInput, PositionWinsOverANamedControl) {
  Json input = pad_input("click");
  // If the name took precedence, the search would find no control and the call would fail instead
  // of reporting a click.
  input["name"] = "No such control";
  EXPECT_EQ(
      call(input),
      to_compact(Json{
          {"action", "click"}, {"x", window_->pad_x()}, {"y", window_->pad_y()}, {"button", "left"}, {"ok", true}}));
  auto press = window_->next_event([&](const Json& e) { return e.value("event", "") == "button"; });
  ASSERT_TRUE(press);
  EXPECT_EQ((*press)["x_root"], window_->pad_x());
}

TEST_F(DirectInput, MoveMouseMovesThePointer) {
  // Zero is a real coordinate here and must not be treated as a missing one.
  EXPECT_EQ(call(Json{{"action", "move_mouse"}, {"x", 0}, {"y", 0}}),
            R"({"action":"move_mouse","x":0,"y":0,"ok":true})");
  EXPECT_EQ(pointer(), std::make_pair(0, 0));
  // The "coords" pair wins over a separate "x": the pointer ends at 17, not at 5.
  call(Json{{"action", "move_mouse"}, {"coords", Json::array({17, 23})}, {"x", 5}});
  EXPECT_EQ(pointer(), std::make_pair(17, 23));
}

TEST_F(DirectInput, ScrollDirectionAmountAndAxis) {
  // Wheel events go to the window under the pointer, so the pointer has to be on the pad before
  // the first case.
  call(Json{{"action", "move_mouse"}, {"x", window_->pad_x()}, {"y", window_->pad_y()}});
  struct Case {
    Json input;
    const char* answer;
    const char* direction;
    int notches;
  };
  // A negative amount means up or left, and the default is 3. A direction sets the sign: amount 2
  // with "up" gives -2, while -1 with "scroll up" stays -1 and is not turned round. The last field
  // is the amount without its sign, since the window reports the direction separately.
  const Case cases[] = {
      {Json{{"action", "scroll"}}, R"({"action":"scroll","amount":3,"axis":"vertical","ok":true})", "down", 3},
      {Json{{"input", "scroll up"}}, R"({"action":"scroll","amount":-3,"axis":"vertical","ok":true})", "up", 3},
      {Json{{"action", "scroll"}, {"direction", "Up"}},
       R"({"action":"scroll","amount":-3,"axis":"vertical","ok":true})", "up", 3},
      {Json{{"action", "scroll"}, {"amount", 2}, {"direction", "up"}},
       R"({"action":"scroll","amount":-2,"axis":"vertical","ok":true})", "up", 2},
      {Json{{"action", "scroll_up"}, {"amount", "4"}}, R"({"action":"scroll","amount":-4,"axis":"vertical","ok":true})",
       "up", 4},
      {Json{{"input", "scroll up"}, {"lines", -1}}, R"({"action":"scroll","amount":-1,"axis":"vertical","ok":true})",
       "up", 1},
      {Json{{"action", "scroll"}, {"amount", 2}, {"direction", "down"}},
       R"({"action":"scroll","amount":2,"axis":"vertical","ok":true})", "down", 2},
      {Json{{"action", "scroll"}, {"amount", "-2"}, {"axis", "X"}},
       R"({"action":"scroll","amount":-2,"axis":"horizontal","ok":true})", "left", 2},
      // "popup" in another key says nothing about the direction.
      {Json{{"action", "scroll"}, {"target", "popup"}}, R"({"action":"scroll","amount":3,"axis":"vertical","ok":true})",
       "down", 3},
      // With neither "direction" nor a request text, the call itself tells the way.
      {Json{{"action", "scroll_up"}}, R"({"action":"scroll","amount":-3,"axis":"vertical","ok":true})", "up", 3},
      {Json{{"action", "scroll"}, {"query", "up"}}, R"({"action":"scroll","amount":-3,"axis":"vertical","ok":true})",
       "up", 3},
      {Json{{"action", "scroll_down"}}, R"({"action":"scroll","amount":3,"axis":"vertical","ok":true})", "down", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.input), c.answer) << c.input;
    // Each notch arrives as an event of its own, so amount -4 must yield four "up" events. Reading
    // all of them also keeps leftovers from being taken for the next case's events.
    for (int i = 0; i < c.notches; ++i) {
      auto e = window_->next_event_named("scroll");
      ASSERT_TRUE(e) << c.input;
      EXPECT_EQ((*e)["direction"], c.direction) << c.input;
    }
  }
}

TEST_F(DirectInput, HugeScrollAmountEndsPromptly) {
  call(Json{{"action", "move_mouse"}, {"x", window_->pad_x()}, {"y", window_->pad_y()}});
  // The answer repeats the requested amount unchanged. Two billion single events could not be sent
  // in the time of a test, so only the first arrival and its direction are checked, not how many
  // followed.
  EXPECT_EQ(call(Json{{"action", "scroll"}, {"amount", 2000000000}}),
            R"({"action":"scroll","amount":2000000000,"axis":"vertical","ok":true})");
  auto e = window_->next_event_named("scroll");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["direction"], "down");
}

TEST_F(DirectInput, TypingEntersEveryCharacter) {
  AtspiAccessible* entry = focus_entry();
  ASSERT_TRUE(entry);
  // These are 11 characters but 15 bytes in UTF-8, so the expected typed_chars of 11 shows that
  // characters are counted.
  const std::string typed = "Hé ✓ Ωmega!";
  EXPECT_EQ(
      call(Json{{"action", "type_text"}, {"text", typed}}),
      R"j({"action":"type_text","typed_chars":11,"window":"\"Kelvarin Test Window\" (python3)","method":"keyboard_text","ok":true})j");
  EXPECT_TRUE(eventually([&] { return atspi_text(entry) == typed; })) << atspi_text(entry);
  g_object_unref(entry);

  // The explicit length of 3 keeps the null byte and the "b" in the string; without it the text
  // would end after "a" and be valid input.
  auto r = run_os_tool(Json{{"action", "type_text"}, {"text", std::string("a\0b", 3)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().details,
            "Failed to type text: you tried to simulate invalid input: (the text contained a null byte)");
}

TEST_F(DirectInput, KeysAndCombinations) {
  // The space around the key name is ignored and the answer keeps the capitals, while the window
  // sees the key by its X name, Return.
  EXPECT_EQ(call(Json{{"action", "press_key"}, {"key", "ENTER "}}),
            R"({"action":"press_key","key":"ENTER","ok":true})");
  auto enter = window_->next_event_named("key");
  ASSERT_TRUE(enter);
  EXPECT_EQ((*enter)["key"], "Return");

  // A capital letter names the key and does not imply shift, so "L" arrives as a plain "l".
  call(Json{{"action", "press_key"}, {"key", "L"}});
  auto l = window_->next_event_named("key");
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)["key"], "l");
  EXPECT_EQ((*l)["shift"], false);

  // A combination is pressed whole, also through press_key.
  for (const Json& input : {Json{{"input", "press ctrl+l"}}, Json{{"action", "hotkey"}, {"shortcut", "Ctrl + L"}}}) {
    call(input);
    // Pressing ctrl can be reported as a key event too, hence the wait for the "l" itself.
    auto key = window_->next_event([](const Json& e) { return e.value("event", "") == "key" && e["key"] == "l"; });
    ASSERT_TRUE(key) << input;
    EXPECT_EQ((*key)["ctrl"], true) << input;
  }
  EXPECT_EQ(call(Json{{"action", "hotkey"}, {"keys", Json::array({" ctrl", "shift", "T "})}}),
            R"({"action":"hotkey","keys":["ctrl","shift","T"],"ok":true})");
  // The letter is accepted in either case, because shift may or may not be applied to the reported
  // key name. The modifiers are checked on their own.
  auto t = window_->next_event(
      [](const Json& e) { return e.value("event", "") == "key" && (e["key"] == "T" || e["key"] == "t"); });
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["ctrl"], true);
  EXPECT_EQ((*t)["shift"], true);

  // Afterwards no modifier stays held: a plain key arrives plain.
  call(Json{{"action", "press_key"}, {"key", "a"}});
  auto a = window_->next_event([](const Json& e) { return e.value("event", "") == "key" && e["key"] == "a"; });
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["ctrl"], false);
  EXPECT_EQ((*a)["shift"], false);
}

// The supervision gate's view of where input goes: keys to the window with the keyboard focus,
// a click to the window at its point, a scroll to the window under the pointer.
TEST_F(DirectInput, ActingWindowIsWhereInputGoes) {
  ASSERT_TRUE(focus_entry());
  call(Json{{"action", "move_mouse"}, {"x", window_->pad_x()}, {"y", window_->pad_y()}});
  // A null place means that the wording for that case is left unchecked. The scroll case depends
  // on the pointer having been moved onto the pad above.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"action", "type_text"}, {"text", "x"}}, "with the keyboard focus"},
      {Json{{"action", "hotkey"}, {"keys", {"ctrl", "a"}}}, "with the keyboard focus"},
      {pad_input("click"), nullptr},
      {Json{{"action", "scroll"}, {"direction", "down"}}, "under the pointer"},
  };
  for (const auto& [input, place] : cases) {
    const auto found = os_tool::acting_window(input);
    // There are two levels: the outer value tells whether the action sends input to a window at
    // all, the inner one whether such a window was found.
    ASSERT_TRUE(found) << input.dump();
    ASSERT_TRUE(found->window) << input.dump();
    EXPECT_EQ(found->window->title, "Kelvarin Test Window") << input.dump();
    EXPECT_FALSE(found->window->process.empty()) << input.dump();
    if (place) {
      EXPECT_EQ(found->place, place);
    }
  }
  // A screenshot sends no input, so there is no acting window to name, not even an empty lookup.
  EXPECT_FALSE(os_tool::acting_window(Json{{"action", "screenshot"}}));
}
