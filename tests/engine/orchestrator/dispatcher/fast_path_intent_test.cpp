// Recognisers of the plain desktop requests served without a model call.
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/fast_path_intent.h"

using namespace kelvarin::dispatcher;

namespace {

// Runs short requests through the fast-path recognisers and compares each verdict with a fixed
// expectation. A Case row holds a goal, a task and the wanted verdict, and check walks a table of
// such rows for one recogniser under a single domain, "computer" unless the caller passes another.
// The UI interaction recogniser answers with an optional action name instead of a bool, so its
// test keeps its own table and loop. The tests share no state and can run in any order.
struct Case {
  const char* goal;
  const char* task;
  bool expected;
};

// The detector is a template parameter, so whatever can be called with goal, task and domain fits.
// EXPECT_EQ lets the remaining rows run after a mismatch, and since every row fails at the same
// source line, the printed goal and task are what identify it.
template <typename F>
void check(F detector, std::initializer_list<Case> cases, const char* domain = "computer") {
  for (const auto& c : cases) EXPECT_EQ(detector(c.goal, c.task, domain), c.expected) << c.goal << " | " << c.task;
}

}  // namespace

TEST(FastPathIntent, DomainGate) {
  // The domain is compared exactly: a capital letter or a trailing space is enough to be refused.
  // Goals such as "open chrome" and "where is my resume" are accepted under "computer" in the
  // tests below, so their refusal here comes from the domain alone.
  for (const char* domain : {"Desktop", "desktop ", "web", "office", ""}) {
    EXPECT_FALSE(is_screenshot_request("take a screenshot of my desktop", "", domain));
    EXPECT_FALSE(is_accessibility_request("inspect accessibility", "", domain));
    EXPECT_EQ(is_uia_interaction_request("press button OK", "", domain), std::nullopt);
    EXPECT_FALSE(is_app_launch_request("open chrome", "", domain));
    EXPECT_FALSE(is_process_list_request("show my background tasks", "", domain));
    EXPECT_FALSE(is_file_search_request("where is my resume", "", domain));
    EXPECT_FALSE(is_browser_state_request("current tab", "", domain));
  }
  // The accepting counterpart: without it, a recogniser that refused every domain would pass this
  // test.
  EXPECT_TRUE(is_screenshot_request("take a screenshot", "", "desktop"));
}

TEST(FastPathIntent, Screenshot) {
  // The misspelt "screeshot" needs more context than "please" to count. Capitals do not matter,
  // and a request that also asks for something else is still accepted.
  check(is_screenshot_request, {{"take a screenshot", "", true},
                                {"screeshot please", "", false},
                                {"screeshot of the app", "", true},
                                {"Capture my desktop", "", true},
                                {"capture the screen", "", false},
                                {"Take a Screenshot and find my resume.pdf", "", true}});
}

TEST(FastPathIntent, Accessibility) {
  check(is_accessibility_request, {{"Show the UI Automation tree of Notepad", "", true},
                                   {"what is the focused control", "", true},
                                   {"inspect the window", "", false}});
}

TEST(FastPathIntent, UiaInteraction) {
  // A nullopt means the text is no UI interaction. Word order matters: "press button OK" is
  // recognised, "press the OK button" is not. "type hello" needs a target such as a box or field,
  // and "prototype in the field" shows that the verb may match inside a longer word.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Type hello into the search box", "type_text"}, {"type hello", std::nullopt},
      {"type hello in notepad", std::nullopt},         {"prototype in the field", "type_text"},
      {"focus search box", "focus_element"},           {"press the OK button", std::nullopt},
      {"press button OK", "invoke_element"},           {"click the OK button", std::nullopt},
      {"toggle dark mode", "invoke_element"},          {"expand the tree", "invoke_element"},
  };
  for (const auto& [goal, out] : cases) EXPECT_EQ(is_uia_interaction_request(goal, "", "desktop"), out) << goal;
  // A phrase may straddle the goal and the task.
  EXPECT_EQ(is_uia_interaction_request("focus", "button Save", "desktop"), "focus_element");
}

TEST(FastPathIntent, AppLaunch) {
  // A launch verb alone is not enough: "open url" and "open website" are refused even with a
  // program named. "is my browser open" is also accepted by the browser state recogniser below, so
  // the two do not exclude each other.
  check(is_app_launch_request, {{"open chrome", "", true},
                                {"open url in chrome", "", false},
                                {"open website in chrome", "", false},
                                {"launch happy hour", "", true},
                                {"restart spotify", "", true},
                                {"is my browser open", "", true},
                                {"open", "Chrome", true},
                                {"chrome", "", false}});
}

TEST(FastPathIntent, ProcessList) {
  // A leading "how to" turns an otherwise accepted phrase into a refusal, because the user then
  // asks for instructions and not for the list.
  check(is_process_list_request, {{"what is running on my pc", "", true},
                                  {"what is running", "", false},
                                  {"how to manage background tasks", "", false},
                                  {"show my background tasks", "", true},
                                  {"how to see what is running on my pc", "", false},
                                  {"whats running", "", true}});
}

TEST(FastPathIntent, FileSearch) {
  // The task text can decide: "find my car keys" counts only beside the fast-path task. A bare
  // file name with a known extension is enough without any verb, while a mention of file explorer
  // blocks the match despite "find file".
  check(is_file_search_request, {{"where is my resume", "", true},
                                 {"find the file report", "", true},
                                 {"open file explorer and find file x", "", false},
                                 {"find my car keys", "Executing fast-path request", true},
                                 {"find my car keys", "", false},
                                 {"notes.DOCX", "", true}});
}

TEST(FastPathIntent, BrowserState) {
  check(is_browser_state_request, {{"what is on the current tab", "", true},
                                   {"is my browser open", "", true},
                                   {"which browser do I use", "", true},
                                   {"browser", "", false}});
}
