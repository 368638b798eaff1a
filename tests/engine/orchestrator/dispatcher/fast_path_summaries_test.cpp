// Summaries of the desktop tool's answers for the native fast paths, fallbacks included.
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/fast_path_summaries.h"

using namespace kelvarin::dispatcher;
using Lines = std::vector<std::string>;

// Checks how the desktop tool's JSON answers become a summary sentence, evidence lines and, for
// screenshots and file searches, artifacts. Two layers are covered: text that does not parse
// yields fixed fallback wording, while a parsed document is read key by key, with a default or an
// omitted line for a value that is missing or of the wrong type. Each test passes literal answers
// straight to the functions, so no tool runs and no state is shared.
TEST(FastPathSummaries, Fallbacks) {
  // The second input begins with a valid object, yet the trailing word makes the whole text
  // unreadable: nothing is salvaged from the part that would parse.
  for (const char* bad : {"not json", "{\"a\":1} trailing", ""}) {
    auto shot = screenshot_result(bad);
    EXPECT_EQ(shot.evidence, Lines{"Native screenshot artifact created."});
    EXPECT_EQ(shot.artifacts, Lines{"screenshot"});
    EXPECT_EQ(shot.summary, "Captured a desktop screenshot.");
    EXPECT_EQ(summarize_accessibility(bad).summary, "Inspected accessibility state for the current UI scope.");
    auto uia = summarize_uia_interaction(bad);
    EXPECT_EQ(uia.summary.evidence, Lines{"A UI Automation element interaction completed natively."});
    // An answer that cannot be read must not count as proof that the interaction worked.
    EXPECT_FALSE(uia.verified);
    auto miss = describe_uia_miss(bad);
    EXPECT_EQ(miss.summary, "Blocked: Kelvarin could not find a matching UI element.");
    EXPECT_EQ(miss.error, "No matching UI Automation element was found.");
    EXPECT_EQ(launch_summary(bad).evidence, Lines{"Native app launch executed."});
    EXPECT_EQ(summarize_process_list(bad).summary, "Observed the current running background tasks.");
    auto files = summarize_file_search(bad);
    EXPECT_EQ(files.evidence, Lines{"Local file search completed."});
    EXPECT_TRUE(files.artifacts.empty());
    EXPECT_EQ(summarize_browser_state(bad).evidence, Lines{"Browser windows were inspected natively."});
  }
  // A document that is no object has no keys: the regular rules with their defaults.
  EXPECT_EQ(launch_summary("[]").evidence, Lines{"Native app launch executed for the requested app."});
  EXPECT_EQ(summarize_file_search("[]").summary, "No matching file path was found on this PC.");
}

TEST(FastPathSummaries, Screenshot) {
  auto full = screenshot_result(R"({"action":"screenshot","path":"/tmp/a.png","width":1920,"height":1080})");
  EXPECT_EQ(full.summary, "Captured a desktop screenshot at 1920x1080.");
  // The outer parentheses are required: the preprocessor does not treat braces as grouping, so the
  // comma in the list would otherwise split it into extra macro arguments. Lists of one element
  // need none.
  EXPECT_EQ(full.evidence,
            (Lines{"Native screenshot artifact created at /tmp/a.png.", "Screenshot dimensions: 1920x1080."}));
  EXPECT_EQ(full.artifacts, Lines{"/tmp/a.png"});
  // A height of 2.5 is not an integer, so the valid width is dropped with it: dimensions appear as
  // a pair or not at all, leaving just the path line as evidence.
  auto partial = screenshot_result(R"({"path":"/tmp/b.png","width":10,"height":2.5})");
  EXPECT_EQ(partial.summary, "Captured a desktop screenshot.");
  EXPECT_EQ(partial.evidence.size(), 1u);
  // A readable answer without a path gets a different placeholder from the plain "screenshot" used
  // for unreadable text.
  EXPECT_EQ(screenshot_result("{}").artifacts, Lines{"screenshot artifact"});
}

TEST(FastPathSummaries, Accessibility) {
  std::string matches = "[";
  // Builds m0 to m19, with a comma before each entry except the first, to exceed the number of
  // matches the evidence will show.
  for (int i = 0; i < 20; ++i) matches += std::string(i ? "," : "") + R"({"name":"m)" + std::to_string(i) + R"("})";
  matches += "]";
  auto a = summarize_accessibility(R"({"focused_element":{"name":"Search","control_type":"Edit"},"matches":)" +
                                   matches + R"(,"match_count":25,"search_scope":"desktop_root"})");
  EXPECT_EQ(a.summary, "Inspected accessibility state and found 25 matching UI elements.");
  // One focused line, five matches and one scope line make seven, so the twenty listed elements
  // are cut to five. The summary still says 25, because it takes match_count and does not count
  // the list.
  ASSERT_EQ(a.evidence.size(), 7u);
  EXPECT_EQ(a.evidence[0], "Focused element: Search (Edit)");
  EXPECT_EQ(a.evidence[1], "Matched element: m0 (control)");
  EXPECT_EQ(a.evidence[6], "Accessibility search scope: desktop_root.");
  // Each odd value falls away quietly: a null focused element gives no line, matches that are an
  // object and not an array are ignored, a negative count is not quoted, and the missing scope
  // becomes active_window.
  auto single = summarize_accessibility(R"({"focused_element":null,"matches":{"name":"x"},"match_count":-1})");
  EXPECT_EQ(single.evidence, Lines{"Accessibility search scope: active_window."});
  EXPECT_EQ(single.summary, "Inspected accessibility state for the current UI scope.");
}

TEST(FastPathSummaries, UiaInteraction) {
  auto typed = summarize_uia_interaction(
      R"({"action":"type_text","method":"value_pattern","element":{"name":"Search","control_type":"Edit"},)"
      R"("verification":"value_pattern_roundtrip","verified":true,"text_length":5,)"
      R"("post_action_focused_element":{"name":null}})");
  EXPECT_EQ(typed.summary.summary, "Entered text into UI element 'Search'.");
  EXPECT_TRUE(typed.verified);
  // Underscores become spaces in the verification text but stay in the method name. The element
  // focused afterwards has a null name, yet its line remains, with placeholder words for name and
  // type.
  EXPECT_EQ(typed.summary.evidence,
            (Lines{"Matched UI element: Search (Edit)", "Interaction method: value_pattern.",
                   "UIA search scope: active_window.", "Verification: value pattern roundtrip.",
                   "Typed 5 characters through the UI control.", "Focused after action: unnamed element (control)"}));
  // With no action given, the wording falls back to focusing. A null text_length drops the
  // typed-characters line, and the string "yes" does not pass for true, so verified stays false.
  auto bare =
      summarize_uia_interaction(R"({"verification":"focused_after_invoke","text_length":null,"verified":"yes"})");
  EXPECT_EQ(bare.summary.summary, "Focused UI element 'target element'.");
  EXPECT_EQ(bare.summary.evidence[0], "Matched UI element: target element (control)");
  EXPECT_EQ(bare.summary.evidence[3], "Verification: focused after invoke.");
  EXPECT_EQ(bare.summary.evidence.size(), 4u);
  EXPECT_FALSE(bare.verified);
  EXPECT_EQ(summarize_uia_interaction(R"({"action":"invoke_element","element":{"name":"OK"}})").summary.summary,
            "Invoked UI element 'OK'.");
}

TEST(FastPathSummaries, UiaMiss) {
  auto m = describe_uia_miss(
      R"({"action":"type_text","selector":{"name":"  ","control_type":"Edit","selector":"x"},"app_hint":"",)"
      R"("search_scope":"preferred_app_window","active_window":{"name":"Editor"},"focused_element":{"name":"Doc"},)"
      R"("candidates":[{"name":"A","control_type":"Button","automation_id":"a1"},{"name":"B","automation_id":""}],)"
      R"("retry_hint":"Try again..."})");
  EXPECT_EQ(m.summary, "Blocked: Kelvarin could not find a matching UI field for text entry.");
  // The error carries the retry hint exactly as given, all three dots included; the evidence line
  // below ends it with a single dot.
  EXPECT_EQ(m.error, "No UI Automation element matched the requested selector. Try again...");
  EXPECT_EQ(m.evidence,
            (Lines{"UIA search scope: preferred_app_window.", "Requested selector: control type=Edit, selector=x.",
                   "Preferred app window: .", "Active window: Editor (window)", "Focused element: Doc (control)",
                   "Closest candidate: A (Button, automation id a1)", "Closest candidate: B (control)",
                   "Retry hint: Try again."}));
  // A number is not accepted as a name, which leaves no usable selector part, so general words
  // replace the list.
  auto plain = describe_uia_miss(R"({"selector":{"name":7}})");
  EXPECT_EQ(plain.evidence[1], "Requested selector: the requested selector.");
  EXPECT_EQ(plain.summary, "Blocked: Kelvarin could not find a matching UI element to focus.");
  EXPECT_EQ(plain.error,
            "No UI Automation element matched the requested selector. Try a more specific control name or inspect "
            "accessibility first.");
  EXPECT_EQ(describe_uia_miss(R"({"action":"invoke_element"})").summary,
            "Blocked: Kelvarin could not find a matching UI element to invoke.");
}

TEST(FastPathSummaries, LaunchProcessesFilesBrowsers) {
  auto launch = launch_summary(R"({"action":"launch","app":"chrome","ok":true})");
  EXPECT_EQ(launch.summary, "Launched chrome.");
  EXPECT_EQ(launch.evidence, Lines{"Native app launch executed for chrome."});

  // The background count is reported even though the total is zero. CPU is shown with one decimal,
  // 12.345 as 12.3; an Id of 2.5 is no integer and becomes 0. The stray 7 is not skipped but
  // yields a line made of defaults.
  auto procs = summarize_process_list(
      R"({"total_processes":0,"background_count":3,"background_processes":[{"ProcessName":"svc","Id":4,"CPU":12.345},)"
      R"({"Id":2.5,"CPU":null},7]})");
  EXPECT_EQ(procs.summary,
            "Observed 3 background processes. Here are the current background tasks with the highest activity.");
  EXPECT_EQ(procs.evidence, (Lines{"svc (PID 4, CPU 12.3)", "unknown (PID 0, CPU 0.0)", "unknown (PID 0, CPU 0.0)"}));
  EXPECT_EQ(summarize_process_list(R"({"total_processes":12})").summary,
            "Observed 12 running processes. Here are the current background tasks with the highest activity.");
  // The value 1.0 is a floating-point number in JSON, not an integer, so it is not used as a count
  // and the general sentence appears.
  EXPECT_EQ(summarize_process_list(R"({"total_processes":1.0})").summary,
            "Observed the current running background tasks.");

  std::string results = "[";
  // Twelve entries without a path push the only usable one to thirteenth place. It is not found,
  // which shows that the list is cut before entries lacking a path are dropped. Each entry ends in
  // a comma because the late one always follows.
  for (int i = 0; i < 12; ++i) results += R"({"name":"n"},)";
  results += R"({"name":"late","path":"/late"}])";
  EXPECT_EQ(summarize_file_search(R"({"results":)" + results + "}").summary,
            "No matching file path was found on this PC.");
  // The entry with an empty path is dropped, so the best match is the first one that has a path,
  // not the first in the list. A missing name does not disqualify an entry.
  auto files =
      summarize_file_search(R"({"results":[{"path":""},{"name":"cv.pdf","path":"/home/u/cv.pdf"},{"path":"/x"}]})");
  EXPECT_EQ(files.summary, "Found matching file paths on this PC. Best match: /home/u/cv.pdf");
  EXPECT_EQ(files.evidence, (Lines{"cv.pdf: /home/u/cv.pdf", "unknown: /x"}));
  EXPECT_EQ(files.artifacts, (Lines{"/home/u/cv.pdf", "/x"}));
  // A single object in place of the array is not read as one result.
  EXPECT_EQ(summarize_file_search(R"({"results":{"path":"/x"}})").summary,
            "No matching file path was found on this PC.");

  auto browsers = summarize_browser_state(R"({"browser_windows":[{"ProcessName":"chrome"}]})");
  EXPECT_EQ(browsers.evidence, Lines{"chrome: Untitled"});
  EXPECT_EQ(browsers.summary, "Observed the current open browser windows on this machine.");
  EXPECT_EQ(summarize_browser_state(R"({"browser_windows":[]})").summary, "No open browser windows were detected.");
}
