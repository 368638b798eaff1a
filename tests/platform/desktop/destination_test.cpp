// Where keys and pointer input go, as the desktop helper decides it and checks it as the events
// go out: never to Kelvarin's own window (here a test window stands in for it, named by its
// process as the engine names the program's), whatever the titles say.
#include <gtest/gtest.h>

#include "platform/desktop/desktop_fixture.h"
#include "engine/tools/os_tool/acting_window.h"
#include "platform/own_window_registry.h"
#include "platform/process_runner.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

using namespace kelvarin;
using namespace kelvarin::desktop_test;

namespace {

class Destination : public DesktopTest {
 protected:
  // The helper's answer, run as the engine runs it, with `own` standing for the program.
  Json helper(const std::vector<std::string>& args, int own, const std::optional<std::string>& in = std::nullopt) {
    ProcessOptions run;
    run.argv = {KELVARIN_DESKTOP_HELPER_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.env.emplace_back("KELVARIN_OWN_PID", std::to_string(own));
    run.stdin_data = in;
    run.timeout = std::chrono::seconds(30);
    auto out = run_process(run);
    EXPECT_TRUE(out && out->exit_code == 0) << (out ? out->stderr_text : out.error().to_string());
    return out ? Json::parse(out->stdout_text, nullptr, false) : Json();
  }
  static unsigned long window_of(int pid) {
    for (const auto& w : x_client_windows())
      if (w.pid == pid) return w.id;
    return 0;
  }
  static AtspiAccessible* focus_entry(const TestWindow& w) {
    AtspiAccessible* entry = atspi_find(w.pid(), ATSPI_ROLE_TEXT, "Search");
    if (!entry) return nullptr;
    AtspiComponent* c = atspi_accessible_get_component_iface(entry);
    atspi_component_grab_focus(c, nullptr);
    g_object_unref(c);
    eventually([&] { return atspi_has_state(entry, ATSPI_STATE_FOCUSED); });
    return entry;
  }
};

}  // namespace

TEST_F(Destination, KeysGoWhereTheUserCameFromAndTitlesDecideNothing) {
  TestWindow came_from("Came From");
  ASSERT_TRUE(came_from.ok());
  AtspiAccessible* entry = focus_entry(came_from);
  ASSERT_TRUE(entry);
  // A window titled "Kelvarin" that is someone else's, and the stand-in for ours on top of both.
  TestWindow titled("Kelvarin");
  ASSERT_TRUE(titled.ok());
  TestWindow ours("Stand-in");
  ASSERT_TRUE(ours.ok());
  const unsigned long ours_id = window_of(ours.pid());

  // Ours holds the focus: the keys go to the window the user came from, on top beneath ours.
  Json keys = helper({"destination", "keys"}, ours.pid());
  EXPECT_EQ(keys.value("title", ""), "Kelvarin") << keys;
  EXPECT_EQ(keys.value("how", ""), "before_kelvarin") << keys;
  EXPECT_EQ(keys.value("own", true), false) << keys;
  // With another program as ours, the focused window is the destination, by its process only.
  keys = helper({"destination", "keys"}, came_from.pid());
  EXPECT_EQ(keys.value("title", ""), "Stand-in") << keys;
  EXPECT_EQ(keys.value("how", ""), "focused") << keys;

  // Pointer input passes over our window at its point to a window that is not ours, if any.
  Json point = helper({"destination", "point", std::to_string(ours.pad_x()), std::to_string(ours.pad_y())}, ours.pid());
  ASSERT_TRUE(point.is_object()) << point;
  if (point.contains("none")) {
    EXPECT_EQ(point["none"], "kelvarin_at_point") << point;
  } else {
    EXPECT_NE(point.value("id", uint64_t{0}), ours_id) << point;
    EXPECT_EQ(point.value("how", ""), "beneath_kelvarin") << point;
  }

  // The engine asks with its own process, and with the windows its window face made: a window it
  // made is ours whatever process the window manager names for it.
  register_own_window(ours_id);
  const auto lookup = os_tool::acting_window(Json{{"action", "press_key"}, {"key", "a"}});
  ASSERT_TRUE(lookup && lookup->window) << (lookup ? lookup->none : "none");
  EXPECT_EQ(lookup->window->title, "Kelvarin");
  EXPECT_EQ(lookup->window->id, window_of(titled.pid()));
  unregister_own_window(ours_id);

  // A burst for the window the user came from: not sent while ours has the focus, unless asked
  // to make it the receiver first; then it arrives there whole.
  const auto burst = [&](bool activate) {
    const Json request = {
        {"ops", Json::array({Json{{"op", "text"}, {"text", "hi"}}})},
        {"destination", {{"id", window_of(came_from.pid())}, {"kind", "keys"}, {"activate", activate}}}};
    return helper({"input"}, ours.pid(), to_compact(request));
  };
  Json left = burst(false);
  EXPECT_EQ(left.value("check", ""), "left") << left;
  EXPECT_EQ(left["window"].value("title", ""), "Stand-in") << left;
  EXPECT_EQ(left["window"].value("own", false), true) << left;
  EXPECT_EQ(atspi_text(entry), "");
  Json sent = burst(true);
  EXPECT_EQ(sent, Json({{"ok", true}})) << sent;
  EXPECT_TRUE(eventually([&] { return atspi_text(entry) == "hi"; })) << atspi_text(entry);
  EXPECT_EQ(x_active_pid(), came_from.pid());
  g_object_unref(entry);
}

// With the focus moving every 15 ms between two terminals that record every key, a burst that
// reads as sent put all its keys into its terminal: a focus change while it went out fails it.
TEST_F(Destination, ABurstReadsSentOnlyWhenNoFocusChangeCameBetween) {
  kelvarin::testing::TempDir dir;
  const auto recorder = [&](const std::string& title, const std::string& geometry) {
    const std::string file = (dir / (std::to_string(title.size()) + ".keys")).string();
    auto child = std::make_unique<Child>(std::vector<std::string>{
        "xterm", "-T", title, "-geometry", geometry, "-e", "sh", "-c", "stty raw -echo; exec cat > '" + file + "'"});
    return std::pair{std::move(child), file};
  };
  auto [target, target_file] = recorder("Allowed Target", "60x8+100+100");
  auto [other, other_file] = recorder("Other Window!", "60x8+500+100");
  const auto size_of = [](const std::string& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? size_t{0} : static_cast<size_t>(n);
  };
  ASSERT_TRUE(eventually(
      [&] {
        return window_of(target->pid()) && window_of(other->pid()) && std::filesystem::exists(target_file) &&
               std::filesystem::exists(other_file);
      },
      std::chrono::seconds(30)));
  const unsigned long target_id = window_of(target->pid());
  std::atomic<bool> moving = true;
  std::thread mover([&, target_pid = target->pid(), other_pid = other->pid()] {
    for (bool to_other = true; moving; to_other = !to_other) {
      x_activate(to_other ? other_pid : target_pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  constexpr size_t kBurst = 200;
  size_t sent = 0, failed = 0;
  for (int i = 0; i < 8; ++i) {
    const Json request = {{"ops", Json::array({Json{{"op", "text"}, {"text", std::string(kBurst, 'x')}}})},
                          {"destination", {{"id", target_id}, {"kind", "keys"}, {"activate", true}}}};
    const Json answer = helper({"input"}, 1 << 22, to_compact(request));
    if (answer.value("ok", false)) {
      ++sent;
    } else {
      ++failed;
      const std::string check = answer.value("check", "");
      EXPECT_TRUE(check == "moved" || check == "left" || check == "not_receiving") << answer;
    }
  }
  moving = false;
  mover.join();
  // Every key of a burst that read as sent is in the target; the other terminal holds at most
  // the keys of the bursts that failed.
  EXPECT_TRUE(eventually([&] { return size_of(target_file) >= sent * kBurst; }))
      << size_of(target_file) << " in the target, " << sent << " sent, " << failed << " failed";
  EXPECT_LE(size_of(other_file), failed * kBurst) << sent << " sent, " << failed << " failed";
  EXPECT_EQ(size_of(target_file) + size_of(other_file) <= (sent + failed) * kBurst, true);
}
