// Prompt additions: markup stripping, the first web address, the monitoring override and the
// desktop-tool hints, with the exact texts the supervisor's model sees.
#include <gtest/gtest.h>

#include "engine/orchestrator/dispatcher/tool_rows.h"

#include "engine/orchestrator/dispatcher/prompt_additions.h"

using namespace kelvarin;
using kelvarin::testing::make_tool;
using kelvarin::testing::tools_named;
using namespace kelvarin::dispatcher;

// The text is handled line by line: a line that opens with a drawing tag is dropped whatever its
// case, while the chart marker and blank lines stay. The tag name must match in full, so <polyline
// goes and <rectangle> stays. A svg or html fence line goes, and so does a bare closing fence,
// which is why the python block keeps only its opening line. An inline image takes its whole line
// along, prose included. A carriage return is removed only as part of a line ending, so the one
// that ends the last input survives.
TEST(StripSvgMarkupLines, DropsMarkupFencesAndImages) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain\n", "plain"},
      {"a\r\nb\r\n", "a\nb"},
      {"keep\n\nkeep2", "keep\n\nkeep2"},
      {"---CHART_SVG---\n<svg width=\"1\">\n  <RECT x=\"1\"/>\n<path d=\"M\"/>\n<text x=\"1\">t</text>\n</svg>\ndone",
       "---CHART_SVG---\ndone"},
      {"<style>x</style>\n<defs>\n<clipPath id=\"c\">\nsrc=\"data:image/svg+xml;base64\"\nok", "ok"},
      {"<polyline points=\"1\"/>\n<rectangle>", "<rectangle>"},
      {"```svg\ninside\n```\n```python\ncode\n```", "inside\n```python\ncode"},
      {"  ```HTML  \nx", "x"},
      {"see ![img](a.png)\nstay", "stay"},
      {"last line\r", "last line\r"},
  };
  // The rows have no names, so the input is printed to tell which one failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_svg_markup_lines(in), out) << in;
}

TEST(FindFirstUrl, TrimsBracketsQuotesAndCommas) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"check (https://a.example/x), now", "https://a.example/x"},
      {"[http://b.example]", "http://b.example"},
      {"'https://c.example',", "https://c.example"},
      {"go to https://d.example.", "https://d.example."},
      {"HTTPS://e.example", std::nullopt},
      {"ftp://x http://f.example https://g.example", "http://f.example"},
      {"no address", std::nullopt},
      {"<https://h.example>", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(find_first_url(in), out) << in;
}

// The choice runs from the most to the least that is known: no override for other tasks, then a
// direct request, the given address, a search, and last a refusal to guess.
TEST(MonitoringOverride, ChoosesTextByUrlAndTools) {
  // Goal and task are both searched, without regard to case, and a match in either is enough while
  // the other is empty.
  EXPECT_FALSE(is_monitoring_task("open notepad", "now"));
  EXPECT_TRUE(is_monitoring_task("Is GitHub UP/DOWN", ""));
  EXPECT_TRUE(is_monitoring_task("", "Check the STATUSPAGE"));
  EXPECT_EQ(monitoring_override("open notepad", "", {}), std::nullopt);

  // Both texts hold an address and the task's wins: the sample call names task.example, not
  // goal.example.
  EXPECT_EQ(
      monitoring_override("monitor https://goal.example", "check https://task.example", tools_named({"http_request"})),
      "MONITORING OVERRIDE: This is a website monitoring task and a concrete URL is already available. Prefer a "
      "direct HTTP check first with JSON like "
      "{\"tool\":\"http_request\",\"input\":{\"url\":\"https://task.example\",\"method\":\"GET\"}}. Only use "
      "stealth browsing if the page is reachable and you still need cleaned text for evidence.");
  // The task has no address here, so the goal's is used. Without http_request the text must not
  // suggest a call the supervisor cannot make.
  EXPECT_EQ(monitoring_override("monitor https://goal.example", "check it", tools_named({"stealth_search"})),
            "MONITORING OVERRIDE: Use the provided URL 'https://goal.example' as the primary target. Do not guess "
            "unrelated third-party sites. If you cannot verify the status of that exact URL, return a failed or "
            "unverified JSON result with the reason.");
  // With no address in either text, the search tool decides between this text and the one for a
  // missing address.
  auto search = monitoring_override("uptime of my shop", "", tools_named({"stealth_search"}));
  ASSERT_TRUE(search);
  // The length and the opening sentence stand in for the full text, so a rewording that changes
  // the length has to update this number.
  EXPECT_EQ(search->size(), 296u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(search->rfind("MONITORING OVERRIDE: No concrete URL is present.", 0), 0u);
  auto missing = monitoring_override("uptime of my shop", "", {});
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing,
            "MONITORING OVERRIDE: A concrete target URL is missing. Do not invent one. Return a failed JSON result "
            "asking for the exact website or status-page URL.");
  EXPECT_EQ(missing->size(), 150u);
}

// Hints are joined by one space in a fixed order that does not depend on the order of the tools:
// with vision_analysis listed first, the os_tool hint still leads. Each needs fitting words in the
// request and, where it names a tool, that tool.
TEST(NativeToolHints, GroupsInOrder) {
  const std::string s1 =
      "For screenshot tasks, call `os_tool` with JSON like {\"action\":\"screenshot\"}. Do not open Snipping Tool or "
      "any other UI unless the user explicitly asked for that app.";
  const std::string s2 =
      "After taking a screenshot, use `vision_analysis` only if you need to confirm the live desktop state or "
      "reference the screenshot artifact.";
  const std::string s3 = "A native screenshot artifact counts as completion for a screenshot request.";
  EXPECT_EQ(native_tool_hints("take a screenshot", "", tools_named({"os_tool"})), s1 + " " + s3);
  EXPECT_EQ(native_tool_hints("take a screenshot", "", tools_named({"vision_analysis", "os_tool"})),
            s1 + " " + s2 + " " + s3);
  // With neither desktop tool on offer, the completion sentence does not appear on its own; the
  // result is empty.
  EXPECT_EQ(native_tool_hints("take a screenshot", "", tools_named({"charting"})), std::nullopt);
  // The word "find" alone does not make a request a file search.
  EXPECT_EQ(native_tool_hints("find my car keys", "", tools_named({"os_tool"})), std::nullopt);

  auto buttons = native_tool_hints("press the button in the window", "", tools_named({"os_tool"}));
  ASSERT_TRUE(buttons);
  // The match is exact, so it also shows that the word "window" in the request adds no desktop
  // observation hint.
  EXPECT_EQ(*buttons,
            "For accessibility or UI Automation tasks, call `os_tool` with action `inspect_accessibility` first to "
            "inspect the focused element and the active window accessibility tree. When the user wants a specific "
            "control targeted, call `os_tool` with action `focus_element` or `invoke_element` and pass selector "
            "fields like `name`, `automation_id`, `class_name`, or `control_type`. For text entry into a specific "
            "control, call `os_tool` with action `type_text` plus selector fields and the text value so Kelvarin can "
            "prefer UI Automation value-setting over blind keyboard input. Prefer selector-based UI Automation "
            "interaction over coordinate clicks whenever the control can be identified from accessibility state. Do "
            "not rely on screenshots alone for control targeting if accessibility state is available.");

  // Several groups at once, each hint under its own condition.
  auto many = native_tool_hints("on my computer, which window is active and what's running", "",
                                tools_named({"vision_analysis"}));
  ASSERT_TRUE(many);
  // Only vision_analysis is on offer, so no sentence here names os_tool. The sentences about
  // observing come before the one about running processes, though the request asks for both at
  // once.
  EXPECT_EQ(*many,
            "For desktop observation, call `vision_analysis` first to inspect the live desktop session. Do not answer "
            "from memory. Observation tasks require tool evidence before you summarize anything. Do not explain "
            "Windows settings. Report the actual currently running processes from tool output.");

  auto files = native_tool_hints("where is the file on my desktop", "", tools_named({"os_tool"}));
  ASSERT_TRUE(files);
  // Only two sentences are looked for, so other hints may stand around them without failing the
  // test.
  EXPECT_NE(files->find("Use `os_tool` with action `find_files`"), std::string::npos);
  EXPECT_NE(files->find("Return the real file path from native search results."), std::string::npos);
  auto browser = native_tool_hints("computer: current tab", "", tools_named({"os_tool"}));
  // The optional is compared directly, so an empty result fails here without being dereferenced.
  EXPECT_EQ(browser,
            "Use `os_tool` with action `browser_state` to inspect open browser windows and titles on the local "
            "machine. Do not guess the user's browser state. Report the actual open browser windows from tool output.");
}
