// Screenshots: valid PNG files of the screen's size, uniquely named in the runtime artifacts folder.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <future>
#include <regex>

#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
using namespace kelvarin::desktop_test;
namespace fs = std::filesystem;

namespace {

// Reads the PNG header with libpng: width and height, or nothing when it is no PNG.
std::optional<std::pair<int, int>> png_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  unsigned char sig[8];
  // A file shorter than eight bytes also ends here, before libpng holds anything, so only the
  // stream needs closing.
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    std::fclose(f);
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<std::pair<int, int>> size;
  // A libpng error jumps back to this setjmp with a non-zero value, which skips the block: the
  // size stays empty and the cleanup below still runs.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    // The eight signature bytes are already consumed; without this call libpng would look for them
    // again and reject the file.
    png_set_sig_bytes(png, 8);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);  // reads every row: the file is whole
    size = std::make_pair(static_cast<int>(png_get_image_width(png, info)),
                          static_cast<int>(png_get_image_height(png, info)));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return size;
}

}  // namespace

TEST(Screenshot, CapturesTheWholeScreenAsPng) {
  KELVARIN_REQUIRE_DISPLAY();
  const BuiltHelper helper;
  const kelvarin::testing::TempDir tmp("kelvarin-shot-ü'x");
  kelvarin::testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());

  // The capitalised action must still be answered as "screenshot", and the stray x of 5 must not
  // move the reported left edge from 0.
  auto answer = run_os_tool(Json{{"action", "Screenshot"}, {"x", 5}, {"target", "ignored"}});
  ASSERT_TRUE(answer) << tool_error_message(answer.error());
  const Json report = Json::parse(*answer);
  const auto [w, h] = x_screen_size();
  EXPECT_EQ(report.begin().key(), "action");
  EXPECT_EQ(report["action"], "screenshot");
  EXPECT_EQ(report["width"], w);
  EXPECT_EQ(report["height"], h);
  EXPECT_EQ(report["left"], 0);
  EXPECT_EQ(report["top"], 0);
  const fs::path path = report["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), *runtime_artifacts_dir("os_tool"));
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(desktop-\d{8}-\d{6}-\d{3}\.png)"))) << path;
  // The size is read from the file itself, so a report with the right numbers over a wrong image
  // still fails.
  EXPECT_EQ(png_size(path), std::make_pair(w, h));

  // Captures at the same moment never share a file.
  auto a = std::async(std::launch::async, [] { return capture_screenshot("vision_analysis"); });
  // The async policy gives each capture its own thread; a deferred one would run only at get(),
  // after the other.
  auto b = std::async(std::launch::async, [] { return capture_screenshot("vision_analysis"); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra && rb);
  const std::string pa = Json::parse(*ra)["path"], pb = Json::parse(*rb)["path"];
  EXPECT_NE(pa, pb);
  EXPECT_EQ(png_size(pa), std::make_pair(w, h));
  EXPECT_EQ(png_size(pb), std::make_pair(w, h));
}

namespace {

// The RGB value of one pixel of a PNG file, read back with libpng.
std::optional<std::array<int, 3>> png_pixel(const std::string& path, int x, int y) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<std::array<int, 3>> pixel;
  if (!setjmp(png_jmpbuf(png))) {
    // Nothing has been read from the stream yet, so libpng checks the signature itself here.
    png_init_io(png, f);
    // Dropping alpha turns RGBA rows into RGB, so the colour type test below accepts both.
    png_read_png(png, info, PNG_TRANSFORM_STRIP_ALPHA, nullptr);
    png_bytepp rows = png_get_rows(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && x < static_cast<int>(png_get_image_width(png, info)) &&
        y < static_cast<int>(png_get_image_height(png, info))) {
      // Three bytes per pixel: x = 21 starts at byte 63 of its row.
      const png_bytep p = rows[y] + x * 3;
      pixel = std::array<int, 3>{p[0], p[1], p[2]};
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return pixel;
}

}  // namespace

// Each channel lands in its own place: squares of distinct colours, each read back exactly.
TEST(Screenshot, KeepsEveryChannelOfEveryPixel) {
  KELVARIN_REQUIRE_DISPLAY();
  const BuiltHelper helper;
  DesktopLock lock;
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  // pixel_of puts channel values straight into the visual's masks, which only holds for direct
  // colour, not for colormap indexes.
  ASSERT_EQ(visual->c_class, TrueColor);
  auto pixel_of = [&](int r, int g, int b) {
    auto place = [](unsigned long mask, int v) {
      // Counts the zero bits below the mask: for 0xff0000 the shift is 16, so 0xc0 becomes
      // 0xc00000. The mask must not be zero, or the loop would not end.
      int shift = 0;
      while (!(mask >> shift & 1)) ++shift;
      return (static_cast<unsigned long>(v) << shift) & mask;
    };
    return place(visual->red_mask, r) | place(visual->green_mask, g) | place(visual->blue_mask, b);
  };
  struct Square {
    int x, y;
    std::array<int, 3> rgb;
  };
  // Starts 70 apart with sides of 50 leave gaps of 20, so no square covers another. The first
  // three have three different channel values each, so any swap of channels shows.
  const std::vector<Square> squares = {{20, 20, {0xc0, 0x10, 0x40}},
                                       {90, 20, {0x10, 0xe0, 0x30}},
                                       {160, 20, {0x05, 0x60, 0xfa}},
                                       {20, 90, {0xff, 0xff, 0x00}}};
  std::vector<Window> windows;
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;  // placed where asked, without the window manager
  for (const auto& s : squares) {
    attrs.background_pixel = pixel_of(s.rgb[0], s.rgb[1], s.rgb[2]);
    windows.push_back(XCreateWindow(d, DefaultRootWindow(d), s.x, s.y, 50, 50, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs));
  }
  // Other tests' windows share this display and may be mapped or raised over the squares at any
  // moment: every such change on the root is reported, and a capture it may have spoilt is taken again.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Mapped only after the event selection, so no later change goes unreported; the squares' own
  // events arrive too and are filtered out by ours().
  for (Window w : windows) XMapRaised(d, w);
  auto ours = [&](Window w) { return std::find(windows.begin(), windows.end(), w) != windows.end(); };
  auto others_changed = [&] {
    // Waits until the server has handled every request sent so far, so the resulting events are
    // queued before they are counted; False keeps them in the queue.
    XSync(d, False);
    bool changed = false;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      // Events selected on the root carry the root in xany.window and the affected child in
      // xmap.window. The event is already taken off the queue, so the short circuit still drains
      // it.
      changed = changed || !ours(e.xany.window == DefaultRootWindow(d) ? e.xmap.window : e.xany.window);
    }
    return changed;
  };
  // The squares are the topmost windows of the screen.
  auto squares_on_top = [&] {
    Window root_back, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &count)) return false;
    // With fewer children than squares the index below would run under zero.
    bool top = count >= windows.size();
    // XQueryTree lists children from bottom to top: with 30 children and four squares, entries 29
    // down to 26 must be ours, in any order.
    for (size_t i = 0; top && i < windows.size(); ++i) top = ours(children[count - 1 - i]);
    if (children) XFree(children);
    return top;
  };
  const fs::path tmp = fs::path("/tmp") / ("kelvarin-shot-colours-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  kelvarin::testing::ScopedEnv tmpdir("TMPDIR", tmp.string());

  std::string path;
  for (int attempt = 0; attempt < 20 && path.empty(); ++attempt) {
    for (Window w : windows) XRaiseWindow(d, w);
    // The result is dropped on purpose: this clears the events of mapping and raising, so the call
    // after the capture reports only what changed since.
    others_changed();
    if (!squares_on_top()) continue;
    auto answer = run_os_tool(Json{{"action", "screenshot"}});
    ASSERT_TRUE(answer) << tool_error_message(answer.error());
    // Both checks are needed: the events reveal a window that came and went during the capture,
    // the tree one that still lies on top.
    if (!others_changed() && squares_on_top()) path = Json::parse(*answer)["path"].get<std::string>();
  }
  ASSERT_FALSE(path.empty()) << "other windows kept changing over the squares";
  for (const auto& s : squares) {
    // Near both corners and in the middle: the first square is read at 21, 45 and 68, so a drift
    // along rows or columns shows.
    for (auto [dx, dy] : {std::pair{1, 1}, std::pair{25, 25}, std::pair{48, 48}}) {
      EXPECT_EQ(png_pixel(path, s.x + dx, s.y + dy), s.rgb) << "at " << s.x + dx << "," << s.y + dy;
    }
  }
  for (Window w : windows) XDestroyWindow(d, w);
  XCloseDisplay(d);
  fs::remove_all(tmp);
}
