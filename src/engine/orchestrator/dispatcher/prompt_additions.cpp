/*
 * Prepares text for the supervisor's task prompt: it filters markup lines out of context, and
 * turns the words of a goal and task into a monitoring instruction or desktop tool hints. Both of
 * these work on lower-cased text with plain substring tests, then look at the available tools to
 * choose wording the model can act on. The functions share no state and can be called in any
 * order; an empty optional means there is nothing to add.
 */
#include "engine/orchestrator/dispatcher/prompt_additions.h"

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarin::dispatcher {

namespace {

// Matches substrings, not words, so "form" is also found in "information". Case counts: callers
// pass lower-cased text, and a needle with a capital letter would never match it.
bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (haystack.find(n) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// The blank keeps the last word of the goal from fusing with the first of the task. A phrase can
// still match across it: a goal ending in "active" and a task starting with "window" give "active
// window".
std::string intent_text(std::string_view goal, std::string_view task) {
  return text::to_lower(goal) + " " + text::to_lower(task);
}

bool has_tool(const std::vector<Tool>& tools, std::string_view name) {
  for (const auto& t : tools)
    if (t.name == name) return true;
  return false;
}

// The trimmed, lower-cased copy serves the tests only; the caller writes out the line as it was.
bool keep_prompt_line(std::string_view line) {
  const std::string probe = text::to_lower(text::trim(line));
  // Needles ending in a blank match only a tag followed by attributes, so a bare path placeholder
  // in angle brackets, as used in command help, is kept.
  if (contains_any(probe, {"<rect ", "<path ", "<polyline ", "<text ", "<svg", "</svg>", "<style", "<defs", "<clippath",
                           "data:image/svg"}))
    return false;
  // A bare fence goes whichever block it belongs to, while one opened as python stays. Text
  // between fences is not skipped as a block; each line is judged by itself.
  if (probe == "```" || text::starts_with(probe, "```svg") || text::starts_with(probe, "```html")) return false;
  // An image anywhere in the line drops the whole line, including the words around it.
  if (probe.find("![") != std::string::npos) return false;
  return true;
}

// Kept lines are joined by single line feeds and a final line break is not carried over: "a", an
// image line and "b", each ended by a line break, become "a\nb".
std::string strip_svg_markup_lines(std::string_view text) {
  std::string out;
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, end - start);
      // Only lines ended by a line feed lose their carriage return; a last line without one is
      // taken as it stands.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = end + 1;
    }
    if (!keep_prompt_line(line)) continue;
    // A flag is used rather than a test for empty output, because a kept blank first line leaves
    // the output empty and its line break would be lost: "\nb" must stay "\nb".
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// The scheme test is case-sensitive and the word is returned in its own case, so callers pass the
// original text, not the lower-cased one, which could spoil a URL's path.
std::optional<std::string> find_first_url(std::string_view text) {
  constexpr std::string_view kTrim = "()[]\"',";
  for (const auto& word : text::split_whitespace(text)) {
    const size_t b = word.find_first_not_of(kTrim);
    // A word made up only of trimmed characters has no start; substr would throw on that position.
    if (b == std::string::npos) continue;
    const size_t e = word.find_last_not_of(kTrim);
    std::string trimmed = word.substr(b, e - b + 1);
    if (text::starts_with(trimmed, "http://") || text::starts_with(trimmed, "https://")) return trimmed;
  }
  return std::nullopt;
}

bool is_monitoring_task(std::string_view goal, std::string_view task) {
  return contains_any(intent_text(goal, task),
                      {"status", "uptime", "monitor", "monitoring", "healthcheck", "up/down", "availability"});
}

// For a monitoring task there is always a text, chosen from the most concrete case to the least:
// URL with http_request, URL alone, stealth_search alone, neither.
std::optional<std::string> monitoring_override(std::string_view goal, std::string_view task,
                                               const std::vector<Tool>& tools) {
  if (!is_monitoring_task(goal, task)) return std::nullopt;
  const bool http = has_tool(tools, "http_request");
  const bool search = has_tool(tools, "stealth_search");
  // A URL in the task wins over one in the goal; the goal is searched only when the task has none.
  auto url = find_first_url(task);
  if (!url) url = find_first_url(goal);
  // Joined by hand because the JSON example is full of braces, which fmt::format would take for
  // replacement fields.
  if (url && http)
    return "MONITORING OVERRIDE: This is a website monitoring task and a concrete URL is already available. Prefer a "
           "direct HTTP check first with JSON like {\"tool\":\"http_request\",\"input\":{\"url\":\"" +
           *url +
           "\",\"method\":\"GET\"}}. Only use stealth browsing if the page is reachable and you still need cleaned "
           "text for evidence.";
  // Reached only when http_request is missing, so the text names the target but no tool.
  if (url)
    return fmt::format(
        "MONITORING OVERRIDE: Use the provided URL '{}' as the primary target. Do not guess unrelated third-party "
        "sites. If you cannot verify the status of that exact URL, return a failed or unverified JSON result with "
        "the reason.",
        *url);
  if (search)
    return std::string(
        "MONITORING OVERRIDE: No concrete URL is present. Do not guess random third-party status sites. Use "
        "stealth_search once to find the official site or status page for the target service. If the target URL "
        "remains unknown, return a failed JSON result asking for a concrete website or status-page URL.");
  return std::string(
      "MONITORING OVERRIDE: A concrete target URL is missing. Do not invent one. Return a failed JSON result asking "
      "for the exact website or status-page URL.");
}

// The groups below are independent and add up, so one request can collect hints from several.
// Their order here is their order in the prompt.
std::optional<std::string> native_tool_hints(std::string_view goal, std::string_view task,
                                             const std::vector<Tool>& tools) {
  const std::string w = intent_text(goal, task);
  // This test guards all the groups: "find file budget" alone gets no hint, although it fits the
  // file group, because it has no desktop word. "screen" also covers "screenshot".
  if (!contains_any(w, {"computer", "desktop", "window", "screen"})) return std::nullopt;
  const bool os = has_tool(tools, "os_tool");
  const bool vision = has_tool(tools, "vision_analysis");
  if (!os && !vision) return std::nullopt;

  std::vector<std::string> hints;
  // The condition is the presence of the tool the hint names, so the model is not sent to one it
  // lacks. Hints added with true name no tool and state how to report or what to avoid.
  auto add = [&](bool when, const char* hint) {
    if (when) hints.emplace_back(hint);
  };
  if (contains_any(w, {"screenshot", "screen capture", "capture screen"})) {
    add(os,
        "For screenshot tasks, call `os_tool` with JSON like {\"action\":\"screenshot\"}. Do not open Snipping Tool "
        "or any other UI unless the user explicitly asked for that app.");
    add(vision,
        "After taking a screenshot, use `vision_analysis` only if you need to confirm the live desktop state or "
        "reference the screenshot artifact.");
    add(true, "A native screenshot artifact counts as completion for a screenshot request.");
  }
  // The vision hint is added ahead of the os_tool one to agree with its wording, which asks for
  // that call first.
  if (contains_any(w, {"active window", "which window", "what window", "current window", "foreground window", "observe",
                       "inspect"})) {
    add(vision, "For desktop observation, call `vision_analysis` first to inspect the live desktop session.");
    add(os,
        "Use `os_tool` with action `get_state` or `list_windows` to gather evidence about the active window and "
        "visible windows.");
    add(true, "Do not answer from memory. Observation tasks require tool evidence before you summarize anything.");
  }
  if (contains_any(w, {"background task", "background tasks", "running process", "running processes", "what's running",
                       "whats running"})) {
    add(os,
        "Use `os_tool` with action `list_processes` to inspect the machine's currently running processes and "
        "background tasks.");
    add(true, "Do not explain Windows settings. Report the actual currently running processes from tool output.");
  }
  // Either a fixed phrase or a search word plus a file word is enough. "locate my tax file" has no
  // fixed phrase but passes through the second half, by "locate" and "file".
  if (contains_any(w, {"resume", "file path", "find file", "locate file"}) ||
      (contains_any(w, {"find", "locate", "where is"}) && contains_any(w, {"file", "path"}))) {
    add(os,
        "Use `os_tool` with action `find_files` to search the local machine and return exact matching file paths. "
        "If the user wants the file contents, follow up with `read_file`. If they want it opened, follow up with "
        "`open_file`.");
    add(true,
        "Do not open File Explorer unless the user explicitly asked you to. Return the real file path from native "
        "search results.");
  }
  if (contains_any(w, {"browser", "current tab", "current page", "which browser"})) {
    add(os,
        "Use `os_tool` with action `browser_state` to inspect open browser windows and titles on the local "
        "machine.");
    add(true, "Do not guess the user's browser state. Report the actual open browser windows from tool output.");
  }
  // Everyday words such as "button" are enough here: "click the button in this window" collects
  // five hints with os_tool, but only the last one without it.
  if (contains_any(w, {"accessibility", "ui automation", "automation tree", "focused element", "focused control",
                       "button", "field", "input", "textbox", "form", "selector", "automation id"})) {
    add(os,
        "For accessibility or UI Automation tasks, call `os_tool` with action `inspect_accessibility` first to "
        "inspect the focused element and the active window accessibility tree.");
    add(os,
        "When the user wants a specific control targeted, call `os_tool` with action `focus_element` or "
        "`invoke_element` and pass selector fields like `name`, `automation_id`, `class_name`, or `control_type`.");
    add(os,
        "For text entry into a specific control, call `os_tool` with action `type_text` plus selector fields and "
        "the text value so Kelvarin can prefer UI Automation value-setting over blind keyboard input.");
    add(os,
        "Prefer selector-based UI Automation interaction over coordinate clicks whenever the control can be "
        "identified from accessibility state.");
    add(true, "Do not rely on screenshots alone for control targeting if accessibility state is available.");
  }
  // A desktop word alone is not enough: "change the desktop wallpaper" passes the first test, fits
  // no group and ends here.
  if (hints.empty()) return std::nullopt;
  return text::join(hints, " ");
}

}  // namespace kelvarin::dispatcher
