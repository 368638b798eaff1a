// Launching applications and opening files and links through the user's desktop entries and
// default applications (a private XDG setup whose opener records what it was given), and xterm.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/tools/os_tool/os_tool.h"
#include "platform/desktop/desktop_fixture.h"

using namespace kelvarin;
using namespace kelvarin::desktop_test;
namespace fs = std::filesystem;

namespace {

// Runs the tool through run_os_tool with free text or explicit fields, then checks both its JSON
// answer and what happened outside the process. SetUp builds a private data and config tree in
// which one shell script stands in for browser and editor. That script appends its first argument
// to a marker file, which opened() polls, so a test calls the tool first and then waits for the
// lines it expects. The failure test points the same environment overrides at an empty folder,
// while the xterm test looks for a new window on the real display.
class Launching : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data/applications");
    fs::create_directories(dir_ / "config");
    marker_ = dir_ / "opened.txt";
    {
      // The inner scope closes the script before it is run: Linux refuses to execute a file that
      // is still open for writing.
      std::ofstream opener(dir_ / "opener.sh");
      // The quotes around $1 keep spaces and quotes in the argument, and the newline ends the
      // record that opened() splits on.
      opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << marker_.string() << "'\n";
    }
    fs::permissions(dir_ / "opener.sh", fs::perms::owner_all);
    std::ofstream(dir_ / "data/applications/kelvarin-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kelvarin Test Browser\nExec=" << (dir_ / "opener.sh").string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(dir_ / "data/applications/kelvarin-test-editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kelvarin Test Editor\nExec=" << (dir_ / "opener.sh").string()
        << " %f\nMimeType=text/plain;\n";
    std::ofstream(dir_ / "config/mimeapps.list") << "[Default Applications]\n"
                                                    "x-scheme-handler/https=kelvarin-test-browser.desktop\n"
                                                    "x-scheme-handler/http=kelvarin-test-browser.desktop\n"
                                                    "text/plain=kelvarin-test-editor.desktop\n";
    data_home_.set((dir_ / "data").string());
    config_home_.set((dir_ / "config").string());
  }

  //! The lines the opener has recorded once it has recorded `count`.
  std::vector<std::string> opened(size_t count) {
    // The opener is a separate process that may write late, so every poll rereads the file from
    // its start; without the clear, earlier lines would be counted twice. If the wait gives up,
    // the lines of the last read are returned and the caller's comparison shows them.
    std::vector<std::string> lines;
    eventually([&] {
      lines.clear();
      std::ifstream in(marker_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  // Declared first and so destroyed last: the environment is put back before this directory object
  // goes.
  kelvarin::testing::TempDir dir_{"kelvarin-launch"};
  fs::path marker_;
  // Put back when the test ends: later tests in the same process must not inherit them.
  BuiltHelper helper_;
  kelvarin::testing::ScopedEnv data_home_{"XDG_DATA_HOME"}, config_home_{"XDG_CONFIG_HOME"};
  kelvarin::testing::ScopedEnv data_dirs_{"XDG_DATA_DIRS"}, path_{"PATH"};
};

}  // namespace

TEST_F(Launching, OpenUrlGoesToTheDefaultBrowserUnchanged) {
  const std::string url = "https://example.com/straße?q=ä&x='1'";
  auto r = run_os_tool(Json{{"input", "open " + url}});
  ASSERT_TRUE(r) << tool_error_message(r.error());
  EXPECT_EQ(*r, to_compact(Json{{"action", "open_url"}, {"url", url}, {"ok", true}}));
  // The script records only its first argument, so a URL split on the way would show up here as a
  // shortened line.
  EXPECT_EQ(opened(1), std::vector<std::string>{url});
}

TEST_F(Launching, OpenFileUsesTheDefaultApplication) {
  const fs::path file = dir_ / "Grüße 'notes'.txt";
  std::ofstream(file) << "hello";
  auto r = run_os_tool(Json{{"action", "open_file"}, {"path", file.string()}});
  ASSERT_TRUE(r) << tool_error_message(r.error());
  EXPECT_EQ(*r, to_compact(Json{{"action", "open_file"}, {"path", file.string()}, {"ok", true}}));
  EXPECT_EQ(opened(1), std::vector<std::string>{file.string()});
}

TEST_F(Launching, LaunchByDesktopEntryName) {
  auto r = run_os_tool(Json{{"input", "open app Kelvarin Test Editor"}});
  ASSERT_TRUE(r) << tool_error_message(r.error());
  EXPECT_EQ(*r, R"({"action":"launch","app":"Kelvarin Test Editor","ok":true})");
  // No file is passed, so the script's $1 is empty and it writes one blank line; only the count
  // can be checked.
  EXPECT_EQ(opened(1).size(), 1u);
}

TEST_F(Launching, LaunchStartsXterm) {
  KELVARIN_REQUIRE_DISPLAY();
  DesktopLock lock;
  ASSERT_TRUE(wait_for_desktop());
  // An xterm that was already open must not be taken for the one launched here, nor be ended
  // below.
  std::set<int> before;
  for (const auto& w : x_client_windows()) before.insert(w.pid);
  auto r = run_os_tool(Json{{"action", "launch"}, {"app", "xterm"}});
  ASSERT_TRUE(r) << tool_error_message(r.error());
  EXPECT_EQ(*r, R"({"action":"launch","app":"xterm","ok":true})");
  int pid = 0;
  EXPECT_TRUE(eventually([&] {
    for (const auto& w : x_client_windows()) {
      if (w.res_class == "XTerm" && !before.count(w.pid)) pid = w.pid;
    }
    return pid != 0;
  }));
  // A pid of 0 would make kill signal the test's own process group.
  if (pid > 0) ::kill(pid, SIGTERM);
}

TEST_F(Launching, OpeningFailsWhenNothingCanOpenIt) {
  fs::create_directories(dir_ / "empty");
  data_dirs_.set((dir_ / "empty").string());
  data_home_.set((dir_ / "empty").string());
  config_home_.set((dir_ / "empty").string());
  path_.set((dir_ / "empty").string());  // no xdg-open either
  std::ofstream(dir_ / "plain.txt") << "x";
  auto url = run_os_tool(Json{{"action", "open_url"}, {"url", "https://example.com"}});
  auto file = run_os_tool(Json{{"action", "open_file"}, {"path", (dir_ / "plain.txt").string()}});
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().details,
            "Failed to open 'https://example.com': no application is registered for it and xdg-open is not installed");
  ASSERT_FALSE(file);
  // rfind with start 0 matches only at the beginning, so this is a prefix test that leaves the
  // reason after the colon open.
  EXPECT_EQ(file.error().details.rfind("Failed to open '" + (dir_ / "plain.txt").string() + "': ", 0), 0u)
      << file.error().details;
  // The script creates the marker on its first write, so a missing marker shows that it never ran.
  EXPECT_FALSE(fs::exists(marker_));
}
