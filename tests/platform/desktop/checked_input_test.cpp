// Every key and pointer event the desktop helper sends is checked as it goes: the destination
// holds the focus (or lies on top at the point), no popup lies over the point, no other client
// holds a grab, and the operator's hold is not raised. Terminals that record every byte they get
// show where the keys went; what the helper reports typed is what they received.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/desktop/desktop_fixture.h"
#include "platform/process_runner.h"

using namespace kelvarin;
using namespace kelvarin::desktop_test;

namespace {

class CheckedInput : public DesktopTest {
 protected:
  // The helper's answer to an input request, run as the engine runs it, `own` standing for the
  // program's process.
  Json input(const Json& request, int own = 1 << 22) {
    ProcessOptions run;
    run.argv = {KELVARIN_DESKTOP_HELPER_PATH, "input"};
    run.env.emplace_back("KELVARIN_OWN_PID", std::to_string(own));
    run.env.emplace_back("KELVARIN_HALT_FILE", halt_.string());
    run.env.emplace_back("KELVARIN_OWN_PAGES_FILE", pages_.string());
    run.stdin_data = to_compact(request);
    run.timeout = std::chrono::seconds(60);
    auto out = run_process(run);
    EXPECT_TRUE(out && out->exit_code == 0) << (out ? out->stderr_text : out.error().to_string());
    return out ? Json::parse(out->stdout_text, nullptr, false) : Json();
  }
  static Json typing(const std::string& text, unsigned long id, bool activate = true) {
    return {{"ops", Json::array({Json{{"op", "text"}, {"text", text}}})},
            {"destination", {{"id", id}, {"kind", "keys"}, {"activate", activate}}}};
  }
  // A terminal that writes every byte it receives to a file.
  struct Recorder {
    std::unique_ptr<Child> child;
    std::string file;
    unsigned long id = 0;
    size_t bytes() const {
      std::error_code ec;
      const auto n = std::filesystem::file_size(file, ec);
      return ec ? size_t{0} : static_cast<size_t>(n);
    }
  };
  Recorder recorder(const std::string& title, const std::string& geometry) {
    Recorder r;
    r.file = (dir_ / (title + ".keys")).string();
    r.child = std::make_unique<Child>(std::vector<std::string>{"xterm", "-T", title, "-geometry", geometry, "-e", "sh",
                                                               "-c", "stty raw -echo; exec cat > '" + r.file + "'"});
    EXPECT_TRUE(eventually(
        [&] {
          for (const auto& w : x_client_windows())
            if (w.pid == r.child->pid()) r.id = w.id;
          return r.id != 0 && std::filesystem::exists(r.file);
        },
        std::chrono::seconds(30)));
    return r;
  }
  static size_t typed_of(const Json& answer, size_t whole) {
    if (answer.value("ok", false)) return whole;
    return answer.value("typed", size_t{0});
  }

  kelvarin::testing::TempDir dir_;
  std::filesystem::path halt_ = dir_ / "halt";
  std::filesystem::path pages_ = dir_ / "pages";
};

// Another program flips the focus between the allowed terminal and ours every 15 ms during ten
// long inputs with newlines: the allowed one gets exactly what was reported typed and ours gets
// nothing, not even the key that went out as the focus moved.
TEST_F(CheckedInput, AFocusFlipToOursStopsTheInputAtTheNextKey) {
  Recorder target = recorder("Allowed Target", "60x8+100+100");
  Recorder ours = recorder("Ours", "60x8+500+100");
  std::atomic<bool> moving = true;
  std::thread mover([&, target_pid = target.child->pid(), ours_pid = ours.child->pid()] {
    for (bool to_ours = true; moving; to_ours = !to_ours) {
      x_activate(to_ours ? ours_pid : target_pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  std::string text;
  for (int i = 0; i < 20; ++i) text += "bbbbbbbbbbbbbbb\n";
  size_t typed = 0, sent = 0, stopped = 0;
  for (int i = 0; i < 10; ++i) {
    const Json answer = input(typing(text, target.id), ours.child->pid());
    typed += typed_of(answer, text.size());
    if (answer.value("ok", false)) {
      ++sent;
      continue;
    }
    ++stopped;
    const std::string check = answer.value("check", "");
    EXPECT_TRUE(check == "moved" || check == "left" || check == "not_receiving") << answer;
  }
  moving = false;
  mover.join();
  EXPECT_GT(stopped, 0u) << "the focus never moved during an input";
  EXPECT_TRUE(eventually([&] { return target.bytes() >= typed; }))
      << target.bytes() << " received, " << typed << " reported typed";
  EXPECT_EQ(target.bytes(), typed);
  EXPECT_GE(target.bytes(), sent * text.size());
  EXPECT_EQ(ours.bytes(), 0u) << sent << " sent, " << stopped << " stopped";
}

// While a grab of another client stands (an open menu, the window manager's switcher) or a popup
// lies over the point, the input goes to it whatever holds the focus: nothing is sent, and the
// answer says why. A grab that one of the keys sets off (a hotkey of another program) takes that
// key: it is not counted, and nothing after it goes out. Once it is gone, the same input arrives
// whole.
TEST_F(CheckedInput, AGrabOrAPopupTakesNoInput) {
  Recorder target = recorder("Typed Into", "60x8+100+100");
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  const Window root = DefaultRootWindow(other);
  struct Case {
    const char* name;
    std::function<void()> hold, release;
    Json request;
    const char* check;
    size_t typed;  // what went out before the grab or popup took the input
  };
  Window popup = 0;
  const KeyCode q = XKeysymToKeycode(other, XK_q);
  const Case cases[] = {
      {"a keyboard grab",
       [&] { ASSERT_EQ(XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess); },
       [&] { XUngrabKeyboard(other, CurrentTime); }, typing("grab", target.id), "grabbed", 0},
      {"a grab set off by a key of the text",
       [&] { XGrabKey(other, q, AnyModifier, root, False, GrabModeAsync, GrabModeAsync); },
       [&] { XUngrabKey(other, q, AnyModifier, root); }, typing("aaqaa", target.id), "grabbed", 2},
      {"a pointer grab",
       [&] {
         ASSERT_EQ(XGrabPointer(other, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
                   GrabSuccess);
       },
       [&] { XUngrabPointer(other, CurrentTime); }, typing("ptr", target.id), "grabbed", 0},
      {"a popup over the point",
       [&] {
         XSetWindowAttributes a{};
         a.override_redirect = True;
         popup = XCreateWindow(other, root, 150, 120, 200, 60, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect, &a);
         XMapRaised(other, popup);
       },
       [&] { XDestroyWindow(other, popup); },
       Json{{"ops", Json::array({Json{{"op", "move"}, {"x", 200}, {"y", 140}}, Json{{"op", "click"}}})},
            {"destination", {{"id", target.id}, {"kind", "point"}, {"x", 200}, {"y", 140}, {"activate", true}}}},
       "popup", 0},
  };
  for (const auto& c : cases) {
    const size_t before = target.bytes();
    c.hold();
    XSync(other, False);
    const Json held = input(c.request);
    EXPECT_EQ(held.value("ok", true), false) << c.name << ": " << held;
    EXPECT_EQ(held.value("check", ""), c.check) << c.name << ": " << held;
    EXPECT_EQ(held.value("typed", size_t{99}), c.typed) << c.name << ": " << held;
    EXPECT_TRUE(eventually([&] { return target.bytes() >= before + c.typed; })) << c.name;
    c.release();
    XSync(other, False);
    const Json sent = input(c.request);
    EXPECT_EQ(sent, Json({{"ok", true}})) << c.name;
    const std::string typed = c.request["ops"][0].value("text", "");
    EXPECT_TRUE(eventually([&] { return target.bytes() == before + c.typed + typed.size(); })) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(target.bytes(), before + c.typed + typed.size()) << c.name << ": the held input reached the terminal";
  }
  XCloseDisplay(other);
}

// A window face of another launch on the same database lists its window beside the database:
// that window is ours to a run of any launch, so no key goes to it.
TEST_F(CheckedInput, AWindowFaceListedBesideTheDatabaseTakesNoKeys) {
  Recorder face = recorder("Window Face", "60x8+100+100");
  std::ofstream(pages_) << "origin 127.0.0.1:1\nwindow " << face.id << "\n";
  const Json answer = input(typing("into the face\n", face.id));
  EXPECT_EQ(answer.value("ok", true), false) << answer;
  EXPECT_EQ(answer.value("check", ""), "became_own") << answer;
  EXPECT_EQ(answer.value("typed", size_t{99}), 0u) << answer;
  std::filesystem::remove(pages_);
  const Json sent = input(typing("abc", face.id));
  EXPECT_EQ(sent, Json({{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return face.bytes() == 3; })) << face.bytes() << " received";
}

// The operator's hold stands as a file: raised while a long text goes out, the next key does not,
// and what the helper reports typed is exactly what the terminal received.
TEST_F(CheckedInput, TheOperatorsHoldStopsTheNextKey) {
  Recorder target = recorder("Held", "60x8+100+100");
  const std::string text(3000, 'k');
  std::thread presser([&] {
    eventually([&] { return target.bytes() >= 40; }, std::chrono::seconds(30));
    std::ofstream(halt_).put('\n');
  });
  const Json answer = input(typing(text, target.id));
  presser.join();
  EXPECT_EQ(answer.value("check", ""), "halted") << answer;
  const size_t typed = answer.value("typed", size_t{0});
  EXPECT_GE(typed, 40u);
  EXPECT_LT(typed, text.size());
  EXPECT_TRUE(eventually([&] { return target.bytes() == typed; })) << target.bytes() << " received, " << typed;
  // While it stands nothing goes out at all.
  const Json again = input(typing("more", target.id));
  EXPECT_EQ(again, Json({{"ok", false}, {"check", "halted"}, {"typed", 0}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(target.bytes(), typed);
}

}  // namespace
