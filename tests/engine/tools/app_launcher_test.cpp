// app_launcher: the app text, how it becomes an argument vector (desktop entry, program on PATH,
// xdg-open), and real launches of recorder programs that are not waited for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/tools/app_launcher.h"
#include "support_lib/temp_dir.h"

using namespace kelvarin;
namespace fs = std::filesystem;

namespace {

// Fixture that points PATH, XDG_DATA_HOME and XDG_DATA_DIRS into a temporary directory, whose bin
// holds shell scripts in place of xdg-open and of an application. A started script writes its own
// name and arguments to record.txt, and launch() waits for that file, so the tests compare the
// argument vector the child process really received.
class AppLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "data" / "applications");
    // Set before the script text below is built, because the path is pasted into it.
    record_ = dir_ / "record.txt";
    // Each recorder writes its name and arguments, then renames the file into place whole.
    const std::string recorder =
        "#!/bin/sh\n{ basename \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" + record_.string() +
        ".$$\" && mv \"" + record_.string() + ".$$\" \"" + record_.string() + "\"\n";
    for (const char* name : {"xdg-open", "kelvarin-fake-app"}) {
      // The temporary stream closes at the end of this statement, so the script is complete before
      // it is made executable and run.
      std::ofstream(dir_ / "bin" / name) << recorder;
      ::chmod((dir_ / "bin" / name).c_str(), 0755);
    }
    // The fake bin comes first, so its xdg-open hides an installed one. The system directories
    // stay because the recorder itself calls basename and mv.
    path_.set((dir_ / "bin").string() + ":/usr/bin:/bin");
    data_home_.set((dir_ / "data").string());
    // This directory is not created, so desktop entries installed on the machine cannot be found
    // through XDG_DATA_DIRS.
    data_dirs_.set((dir_ / "nothing").string());
  }
  // Launches and waits for the started program to write its record.
  std::string launch(const Json& input, std::string* answer = nullptr) {
    // A record left by an earlier launch would end the wait below at once and be read as this
    // one's.
    fs::remove(record_);
    auto r = app_launcher(input);
    EXPECT_TRUE(r) << (r ? "" : tool_error_message(r.error()));
    if (answer && r) *answer = *r;
    // The launcher does not wait for the program, so the test polls. A program that never writes
    // its record costs 20 seconds and then yields an empty string, which fails the caller's
    // comparison.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    std::ifstream in(record_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Declared first and so destroyed last, after the environment members that hold paths into it.
  kelvarin::testing::TempDir dir_{"kelvarin-launch"};
  fs::path record_;
  kelvarin::testing::ScopedEnv path_{"PATH"}, data_home_{"XDG_DATA_HOME"}, data_dirs_{"XDG_DATA_DIRS"};
};

}  // namespace

TEST_F(AppLauncher, AppText) {
  std::string answer;
  // A number under "app" is passed over and "input" supplies the name.
  EXPECT_EQ(launch(Json{{"app", 5}, {"input", "kelvarin-fake-app"}}, &answer), "kelvarin-fake-app\n");
  EXPECT_EQ(answer, "Launched 'kelvarin-fake-app'.");
  // Text under "input" that is itself a JSON object is opened and its "app" member used.
  EXPECT_EQ(launch(Json{{"input", R"({"app":"kelvarin-fake-app"})"}}), "kelvarin-fake-app\n");
  // Four ways of giving no usable name: an empty object, wrong types in both members, a bare JSON
  // string instead of an object, and an empty name.
  for (const Json& in :
       {Json::object(), Json{{"app", 1}, {"input", {{"x", 1}}}}, Json("kelvarin-fake-app"), Json{{"app", ""}}}) {
    auto r = app_launcher(in);
    ASSERT_FALSE(r) << in.dump();
    EXPECT_EQ(tool_error_message(r.error()), "Tool 'app_launcher' failed: Missing app name to launch.");
  }
}

TEST_F(AppLauncher, DocumentsAndAddressesStayOneArgument) {
  std::string answer;
  // Spaces, double quotes and a semicolon would split this path if it passed through a shell or a
  // word splitter. The single bracketed line in the record shows that it arrived whole.
  const std::string document = (dir_ / "My Report \"final\"; rm -rf x.pdf").string();
  std::ofstream(document) << "report";
  EXPECT_EQ(launch(Json{{"app", document}}, &answer), "xdg-open\n[" + document + "]\n");
  EXPECT_EQ(answer, "Launched '" + document + "'.");
  EXPECT_EQ(launch(Json{{"app", "https://example.com/?a=1&b=2"}}), "xdg-open\n[https://example.com/?a=1&b=2]\n");
  EXPECT_EQ(launch(Json{{"app", "mailto:someone@example.com"}}), "xdg-open\n[mailto:someone@example.com]\n");
}

// Nothing starts for a name that is no application, document or address: the call fails and
// says so instead of claiming a launch.
TEST_F(AppLauncher, NothingToStartIsAFailure) {
  // Covers plain words, a name with a space, a colon that does not make an address, and a path
  // with no file behind it.
  for (const char* app : {"nosuchapp123", "no-such-program-here", "Hidden Thing", "c:notes", "missing/file.pdf"}) {
    fs::remove(record_);
    auto r = app_launcher(Json{{"app", app}});
    ASSERT_FALSE(r) << app << " -> " << *r;
    EXPECT_EQ(tool_error_message(r.error()), std::string("Tool 'app_launcher' failed: No application, document or "
                                                         "address named '") +
                                                 app + "' was found. Nothing was launched.");
    EXPECT_FALSE(fs::exists(record_)) << app;
  }
}

TEST_F(AppLauncher, DesktopEntriesByIdOrName) {
  // The id is the file name without .desktop. The Exec line tests three rules at once: the quoted
  // words stay one argument, %U vanishes when there is no file to pass, and the Exec of the later
  // action group does not replace the main one.
  std::ofstream(dir_ / "data" / "applications" / "org.example.FakeEditor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" << (dir_ / "bin" / "kelvarin-fake-app").string()
      << " --flag \"two words\" %U\n\n[Desktop Action new]\nExec=nothing\n";
  std::ofstream(dir_ / "data" / "applications" / "hidden.desktop")
      << "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\nExec=/bin/false\n";
  EXPECT_EQ(launch(Json{{"app", "org.example.FakeEditor"}}), "kelvarin-fake-app\n[--flag]\n[two words]\n");
  // The Name is matched without regard to case.
  EXPECT_EQ(launch(Json{{"app", "fake editor"}}), "kelvarin-fake-app\n[--flag]\n[two words]\n");
  // Hidden=true takes the entry out of the search, though its Name matches exactly.
  EXPECT_FALSE(app_launcher(Json{{"app", "Hidden"}}));
}

TEST_F(AppLauncher, MissingOpenerIsAFailure) {
  // With no program reachable, the address is still recognised, so the error names the missing
  // opener and not an unknown application.
  path_.set("/nonexistent");
  auto r = app_launcher(Json{{"app", "https://example.com/"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(tool_error_message(r.error()), "Tool 'app_launcher' failed: program not found: xdg-open");
}

TEST(DesktopExecArgv, WordsQuotesAndFieldCodes) {
  // Field codes standing for files, icon or name are dropped and leave no empty argument, while %%
  // becomes one percent sign: "app 100%% %i %c" gives "app" and "100%". Inside quotes a backslash
  // keeps the next quote as text.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"gedit %U", {"gedit"}},
      {"/opt/app/bin/app --new-window %f", {"/opt/app/bin/app", "--new-window"}},
      {"\"/opt/My App/run\" \"a \\\"b\\\"\"", {"/opt/My App/run", "a \"b\""}},
      {"app 100%% %i %c", {"app", "100%"}},
      {"  spaced   out  ", {"spaced", "out"}},
  };
  for (const auto& [exec, argv] : cases) EXPECT_EQ(desktop_exec_argv(exec), argv) << exec;
}
