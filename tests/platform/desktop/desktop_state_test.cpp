// Desktop state, window, process and browser listings against a real X desktop: our GTK test
// window and xterm, checked through X and AT-SPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"

using namespace kelvarin;
using namespace kelvarin::desktop_test;

namespace {

using DesktopState = DesktopTest;

// The check mark and the umlauts take several bytes each in UTF-8, so an equality check against
// this title also fails when the text is cut or re-encoded between the window, AT-SPI and the JSON
// answer.
const std::string kTitle = "Kelvarin Test Window ✓ Grüße";

}  // namespace

TEST_F(DesktopState, NamesTheRealWindowsAndTheActiveOne) {
  ASSERT_TRUE(wait_for_desktop());
  Child xterm({"xterm", "-T", "xterm kelvarin", "-e", "sleep", "600"});
  // The terminal has to be mapped before the test window is made. Mapping later, it could take the
  // activation, and the checks for the active title and pid below would see xterm.
  ASSERT_TRUE(eventually([&] {
    for (const auto& w : x_client_windows())
      if (w.pid == xterm.pid()) return true;
    return false;
  })) << "xterm did not map";
  TestWindow window(kTitle);
  ASSERT_TRUE(window.ok());

  // Both actions are held to the same answer, accessibility part included.
  for (const char* action : {"get_state", "list_windows"}) {
    const Json state = call(Json{{"action", action}});
    EXPECT_EQ(state["active_window_title"], kTitle) << action;
    EXPECT_EQ(state["active_pid"], window.pid());
    std::set<int> listed;
    const Json& windows = state["visible_windows"];
    // Two processes have windows here, so the listing must be an array. A lone window comes back
    // as a bare object instead, which the loops below could not read as a list of windows.
    ASSERT_TRUE(windows.is_array()) << windows;
    for (const auto& w : windows) listed.insert(w["Id"].get<int>());
    EXPECT_TRUE(listed.count(window.pid()));
    EXPECT_TRUE(listed.count(xterm.pid()));
    for (const auto& w : windows) {
      if (w["Id"] == xterm.pid()) {
        EXPECT_EQ(w["ProcessName"], "xterm");
        EXPECT_EQ(w["MainWindowTitle"], "xterm kelvarin");
      }
    }

    const Json& a11y = state["accessibility"];
    EXPECT_EQ(a11y["active_window"]["name"], kTitle);
    EXPECT_EQ(a11y["active_window"]["control_type"], "ControlType.Window");
    EXPECT_EQ(a11y["active_window"]["process_id"], window.pid());
    ASSERT_TRUE(a11y["elements"].is_array());
    // The count is that of the elements listed, after the cap of 40, so it does not tell how many
    // controls the window has in total.
    EXPECT_EQ(a11y["element_count"], a11y["elements"].size());
    EXPECT_LE(a11y["elements"].size(), 40u);
    bool button = false, entry = false;
    for (const auto& e : a11y["elements"]) {
      button = button || (e["name"] == "Press Me" && e["control_type"] == "ControlType.Button");
      entry = entry || (e["name"] == "Search" && e["control_type"] == "ControlType.Edit");
      // An element may come without a rectangle, so the keys are checked just where there is an
      // object.
      const Json& r = e["bounding_rectangle"];
      if (r.is_object()) {
        // The comparison covers the order too, which relies on Json keeping insertion order:
        // sorted keys would read height, left, top, width.
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, std::vector<std::string>({"left", "top", "width", "height"}));
      }
    }
    EXPECT_TRUE(button);
    EXPECT_TRUE(entry);
    // The focused element, as AT-SPI itself reports it.
    AtspiAccessible* press = atspi_find(window.pid(), ATSPI_ROLE_PUSH_BUTTON, "Press Me");
    ASSERT_TRUE(press);
    // Whether the button has the focus is not forced here, so the tool's focused element is
    // compared only when AT-SPI reports the button as focused.
    if (atspi_has_state(press, ATSPI_STATE_FOCUSED)) {
      EXPECT_EQ(a11y["focused_element"]["name"], "Press Me");
    }
    g_object_unref(press);
  }
}

// With no accessibility bus to reach, the state still holds what the window manager knows; the
// accessibility library would end the helper if it were asked anything then.
TEST_F(DesktopState, UnreachableAccessibilityBusLeavesOnlyTheAccessibilityEmpty) {
  TestWindow window(kTitle);
  ASSERT_TRUE(window.ok());
  const char* saved = std::getenv("AT_SPI_BUS_ADDRESS");
  // The value is copied because setenv may invalidate the pointer getenv returned. The optional
  // keeps an unset variable apart from one set to an empty string, so that each is put back as it
  // was.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/kelvarin-no-accessibility-bus", 1);
  auto r = run_os_tool(Json{{"action", "get_state"}});
  // The environment is restored before the first assertion on the result: a failing ASSERT leaves
  // the test at once, and later tests in this process would inherit the dead address.
  if (restore) {
    ::setenv("AT_SPI_BUS_ADDRESS", restore->c_str(), 1);
  } else {
    ::unsetenv("AT_SPI_BUS_ADDRESS");
  }
  ASSERT_TRUE(r) << tool_error_message(r.error());
  const Json state = Json::parse(*r);
  EXPECT_EQ(state["active_window_title"], kTitle);
  EXPECT_EQ(state["active_pid"], window.pid());
  EXPECT_FALSE(state["visible_windows"].is_null());
  // Comparing the dumped text fixes the shape as well as the values: nulls for the single
  // elements, an empty array rather than null for the list, and the order of the keys.
  EXPECT_EQ(state["accessibility"].dump(),
            R"({"active_window":null,"focused_element":null,"elements":[],"element_count":0})");
}

TEST_F(DesktopState, OneTitledWindowIsAnObject) {
  TestWindow window(kTitle);
  ASSERT_TRUE(window.ok());
  // The set holds process ids, so two windows of one process count once. Other clients on the
  // display decide which branch below applies.
  std::set<int> titled;
  for (const auto& w : x_client_windows()) titled.insert(w.pid);
  const Json state = call(Json{{"input", "observe desktop"}});
  if (titled.size() == 1) {
    ASSERT_TRUE(state["visible_windows"].is_object()) << state["visible_windows"];
    EXPECT_EQ(state["visible_windows"]["Id"], window.pid());
    EXPECT_EQ(state["visible_windows"]["MainWindowTitle"], kTitle);
  } else {
    EXPECT_TRUE(state["visible_windows"].is_array());
  }
}

TEST_F(DesktopState, ProcessAndBrowserListings) {
  TestWindow window(kTitle);
  ASSERT_TRUE(window.ok());
  const Json listing = call(Json{{"input", "what is running on my computer"}});
  EXPECT_EQ(listing.begin().key(), "action");
  EXPECT_EQ(listing["action"], "list_processes");
  const size_t total = listing["total_processes"].get<size_t>();
  EXPECT_GT(total, 3u);  // at least X, the window manager, this test and its window
  ASSERT_TRUE(listing["top_processes"].is_array());
  EXPECT_EQ(listing["top_processes"].size(), std::min<size_t>(20, total));
  double previous = 1e300;
  for (const auto& p : listing["top_processes"]) {
    EXPECT_EQ(p.size(), 5u);
    // A process without a CPU figure counts as -1, which puts it after those with one: 12.5, 0.3,
    // null passes, while null before 0.3 fails because 0.3 is greater than -1. The start value of
    // 1e300 lets the first entry through.
    const double cpu = p["CPU"].is_null() ? -1 : p["CPU"].get<double>();
    EXPECT_LE(cpu, previous);
    previous = cpu;
  }
  EXPECT_LE(listing["background_count"].get<int>(), 20);
  // The list is walked only when it is an array; in another form its entries are not examined.
  if (listing["background_processes"].is_array()) {
    for (const auto& p : listing["background_processes"]) {
      EXPECT_FALSE(p.contains("MainWindowTitle"));
      EXPECT_NE(p["Id"], window.pid()) << "a process with a titled window is no background process";
    }
  }

  const Json browsers = call(Json{{"action", "browser_state"}});
  ASSERT_TRUE(browsers["browser_windows"].is_array());
  // This needs no running browser: an empty array with a count of 0 passes too.
  EXPECT_EQ(browsers["browser_count"], browsers["browser_windows"].size());
}
