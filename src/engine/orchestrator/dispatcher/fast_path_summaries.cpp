/*
 * Turns the desktop tool's JSON answers into evidence lines, artifact paths and a closing
 * sentence. Each builder parses the answer once and returns fixed texts if that fails; otherwise
 * it reads members through the typed lookups, which put a missing value and one of the wrong kind
 * on the same footing, so a partly filled answer still gives a full summary. The lookups that
 * return pointers point into the parsed document, which therefore has to stay alive and unchanged
 * while a builder uses them. No state is shared between calls.
 */
#include "engine/orchestrator/dispatcher/fast_path_summaries.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "support/json.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

namespace {

// Lookups by the kind of value wanted; a value of another kind counts as missing.
std::optional<Json> parse_document(std::string_view output) {
  // With exceptions off, a syntax error comes back as a discarded value instead of a throw. Text
  // after the first JSON value is a syntax error too. A valid answer that is no object, such as
  // "[]", passes here, and the lookups then find nothing in it.
  Json j = Json::parse(output.begin(), output.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// The result points into `j` and is null when the key is missing. A key holding JSON null gives a
// valid pointer, so callers still check the kind.
const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// An empty string counts as present, so text_or returns it rather than the fallback; callers that
// need a filled text test for that themselves.
std::optional<std::string> text_of(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::string text_or(const Json& j, const char* key, const char* fallback) { return text_of(j, key).value_or(fallback); }

std::optional<int64_t> integer_of(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (!v) return std::nullopt;
  // The unsigned test comes first because is_number_integer is true for unsigned numbers as well.
  // A number above the int64_t maximum, such as 9223372036854775808, counts as missing instead of
  // turning negative in the cast.
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  // A number written with a fraction is not an integer here: 12.0 counts as missing.
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

// The counterpart of integer_of for values that cannot be negative: it keeps the whole uint64_t
// range and treats -1 as missing, where a cast would make it a huge count.
std::optional<uint64_t> count_of(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    const auto i = v->get<int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

// Takes whole numbers as well as fractions, so a CPU value of 3 reads as 3.0.
std::optional<double> number_of(const Json& j, const char* key) {
  const Json* v = member(j, key);
  if (v && v->is_number()) return v->get<double>();
  return std::nullopt;
}

const Json* object_of(const Json& j, const char* key) {
  const Json* v = member(j, key);
  return v && v->is_object() ? v : nullptr;
}

// At most `limit` entries of an array member; a member that is not an array gives none.
std::vector<const Json*> entries_of(const Json& j, const char* key, size_t limit) {
  std::vector<const Json*> out;
  const Json* v = member(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    // Tested before the push, so a limit of 0 gives none. Entries are not checked for their kind;
    // one that is no object later reads as having no members and gets the default texts.
    if (out.size() == limit) break;
    out.push_back(&e);
  }
  return out;
}

std::string element_line(const char* prefix, const Json& element, const char* name_default) {
  return fmt::format("{}: {} ({})", prefix, text_or(element, "name", name_default),
                     text_or(element, "control_type", "control"));
}

}  // namespace

// The artifact list is filled in every case: with the path, or with a placeholder text when the
// answer names none.
FastPathSummary screenshot_result(std::string_view output) {
  auto doc = parse_document(output);
  // The braces fill the members in their declared order: evidence, artifacts, summary.
  if (!doc) return {{"Native screenshot artifact created."}, {"screenshot"}, "Captured a desktop screenshot."};
  FastPathSummary out;
  const std::string path = text_or(*doc, "path", "screenshot artifact");
  const auto width = integer_of(*doc, "width");
  const auto height = integer_of(*doc, "height");
  out.evidence.push_back(fmt::format("Native screenshot artifact created at {}.", path));
  // Both sizes must be present, or neither is shown. The test is for presence, not value, so a
  // width of 0 would still be printed.
  if (width && height) {
    out.evidence.push_back(fmt::format("Screenshot dimensions: {}x{}.", *width, *height));
    out.summary = fmt::format("Captured a desktop screenshot at {}x{}.", *width, *height);
  } else {
    out.summary = "Captured a desktop screenshot.";
  }
  out.artifacts.push_back(path);
  return out;
}

FastPathSummary summarize_accessibility(std::string_view output) {
  auto doc = parse_document(output);
  if (!doc)
    return {
        {"Accessibility state was inspected natively."}, {}, "Inspected accessibility state for the current UI scope."};
  FastPathSummary out;
  if (const Json* focused = object_of(*doc, "focused_element"))
    out.evidence.push_back(element_line("Focused element", *focused, "unnamed element"));
  // At most five matches are listed, after the focused element and before the scope line, which is
  // always written.
  for (const Json* m : entries_of(*doc, "matches", 5))
    out.evidence.push_back(element_line("Matched element", *m, "unnamed element"));
  out.evidence.push_back(
      fmt::format("Accessibility search scope: {}.", text_or(*doc, "search_scope", "active_window")));
  // The sentence uses the tool's own count, not the number of lines above: a "match_count" of 12
  // reads "found 12" beside five listed matches. A missing or negative count becomes 0 and gives
  // the general sentence.
  const uint64_t count = count_of(*doc, "match_count").value_or(0);
  out.summary = count != 0 ? fmt::format("Inspected accessibility state and found {} matching UI elements.", count)
                           : "Inspected accessibility state for the current UI scope.";
  return out;
}

UiaInteractionSummary summarize_uia_interaction(std::string_view output) {
  auto doc = parse_document(output);
  if (!doc)
    return {{{"A UI Automation element interaction completed natively."},
             {},
             "Completed a native UI Automation interaction."},
            false};
  UiaInteractionSummary out;
  const std::string action = text_or(*doc, "action", "focus_element");
  const Json* element = object_of(*doc, "element");
  // Stands in for a missing "element", so that the two reads below fall back to their defaults
  // instead of following a null pointer.
  const Json empty = Json::object();
  const std::string name = text_or(element ? *element : empty, "name", "target element");
  const std::string control = text_or(element ? *element : empty, "control_type", "control");
  auto& ev = out.summary.evidence;
  ev.push_back(fmt::format("Matched UI element: {} ({})", name, control));
  ev.push_back(fmt::format("Interaction method: {}.", text_or(*doc, "method", "uia")));
  ev.push_back(fmt::format("UIA search scope: {}.", text_or(*doc, "search_scope", "active_window")));
  // Underscores become blanks for reading: "not_checked" is shown as "not checked".
  ev.push_back(
      fmt::format("Verification: {}.", text::replace_all(text_or(*doc, "verification", "not_checked"), "_", " ")));
  // Written whenever the length is given, including 0.
  if (auto typed = count_of(*doc, "text_length"))
    ev.push_back(fmt::format("Typed {} characters through the UI control.", *typed));
  if (const Json* after = object_of(*doc, "post_action_focused_element"))
    ev.push_back(element_line("Focused after action", *after, "unnamed element"));
  // Any action other than these two, including a missing one, is worded as a focus.
  if (action == "type_text")
    out.summary.summary = fmt::format("Entered text into UI element '{}'.", name);
  else if (action == "invoke_element")
    out.summary.summary = fmt::format("Invoked UI element '{}'.", name);
  else
    out.summary.summary = fmt::format("Focused UI element '{}'.", name);
  // Only the JSON value true counts; the text "true", the number 1 or a missing member leave the
  // result unverified. The "verification" text above has no influence on it.
  const Json* verified = member(*doc, "verified");
  out.verified = verified && verified->is_boolean() && verified->get<bool>();
  return out;
}

// Builds the evidence in a fixed order: what was searched for, what was active, the nearest
// candidates and a hint. The summary tells which kind of action was blocked, and the error carries
// the hint.
UiaMissSummary describe_uia_miss(std::string_view report) {
  auto doc = parse_document(report);
  if (!doc)
    return {{"No matching UI Automation element was found."},
            "Blocked: Kelvarin could not find a matching UI element.",
            "No matching UI Automation element was found."};
  UiaMissSummary out;
  const std::string action = text_or(*doc, "action", "focus_element");
  const std::string scope = text_or(*doc, "search_scope", "active_window");
  const std::string hint =
      text_or(*doc, "retry_hint", "Try a more specific control name or inspect accessibility first.");
  const auto app_hint = text_of(*doc, "app_hint");

  std::vector<std::string> pieces;
  if (const Json* selector = object_of(*doc, "selector")) {
    // Each pair holds the JSON key and the label shown for it; the order here is the order in the
    // text. A name "Save" with the control type "Button" gives "name=Save, control type=Button",
    // and blank values are left out.
    const std::pair<const char*, const char*> keys[] = {{"name", "name"},
                                                        {"automation_id", "automation id"},
                                                        {"class_name", "class"},
                                                        {"control_type", "control type"},
                                                        {"selector", "selector"}};
    for (const auto& [key, label] : keys) {
      auto v = text_of(*selector, key);
      if (v && !text::is_blank(*v)) pieces.push_back(fmt::format("{}={}", label, *v));
    }
  }
  const std::string described = pieces.empty() ? "the requested selector" : text::join(pieces, ", ");

  out.evidence.push_back(fmt::format("UIA search scope: {}.", scope));
  out.evidence.push_back(fmt::format("Requested selector: {}.", described));
  if (app_hint) out.evidence.push_back(fmt::format("Preferred app window: {}.", *app_hint));
  if (const Json* active = object_of(*doc, "active_window"))
    out.evidence.push_back(fmt::format("Active window: {} ({})", text_or(*active, "name", "unnamed window"),
                                       text_or(*active, "class_name", "window")));
  if (const Json* focused = object_of(*doc, "focused_element"))
    out.evidence.push_back(element_line("Focused element", *focused, "unnamed element"));
  for (const Json* c : entries_of(*doc, "candidates", 5)) {
    const std::string name = text_or(*c, "name", "unnamed element");
    const std::string control = text_or(*c, "control_type", "control");
    // An empty id is treated like a missing one, so no candidate line ends in a bare "automation
    // id".
    auto id = text_of(*c, "automation_id");
    if (id && !id->empty())
      out.evidence.push_back(fmt::format("Closest candidate: {} ({}, automation id {})", name, control, *id));
    else
      out.evidence.push_back(fmt::format("Closest candidate: {} ({})", name, control));
  }
  // The final dots are removed because the evidence line adds its own: "Try again..." becomes
  // "Retry hint: Try again." The error below uses the hint as it came.
  std::string bare_hint = hint;
  while (!bare_hint.empty() && bare_hint.back() == '.') bare_hint.pop_back();
  out.evidence.push_back(fmt::format("Retry hint: {}.", bare_hint));

  if (action == "type_text")
    out.summary = "Blocked: Kelvarin could not find a matching UI field for text entry.";
  else if (action == "invoke_element")
    out.summary = "Blocked: Kelvarin could not find a matching UI element to invoke.";
  else
    out.summary = "Blocked: Kelvarin could not find a matching UI element to focus.";
  out.error = "No UI Automation element matched the requested selector. " + hint;
  return out;
}

FastPathSummary launch_summary(std::string_view output) {
  auto doc = parse_document(output);
  if (!doc) return {{"Native app launch executed."}, {}, "Launched the requested app."};
  // The default is worded to fit both sentences, so an answer without "app" still reads "Launched
  // the requested app."
  const std::string app = text_or(*doc, "app", "the requested app");
  return {{fmt::format("Native app launch executed for {}.", app)}, {}, fmt::format("Launched {}.", app)};
}

FastPathSummary summarize_process_list(std::string_view output) {
  auto doc = parse_document(output);
  if (!doc)
    return {
        {"Current running processes were inspected natively."}, {}, "Observed the current running background tasks."};
  FastPathSummary out;
  const int64_t total = integer_of(*doc, "total_processes").value_or(0);
  const int64_t background = integer_of(*doc, "background_count").value_or(0);
  // Keeps the first twelve entries in the order received. Nothing is sorted here, so the "highest
  // activity" in the summary rests on the tool's order.
  for (const Json* p : entries_of(*doc, "background_processes", 12))
    out.evidence.push_back(fmt::format("{} (PID {}, CPU {:.1f})", text_or(*p, "ProcessName", "unknown"),
                                       integer_of(*p, "Id").value_or(0), number_of(*p, "CPU").value_or(0.0)));
  // The total takes precedence; the background count is used only when the total is missing or
  // below 1. With a total of 0 and a background count of 7, the sentence speaks of 7 background
  // processes.
  if (total >= 1)
    out.summary = fmt::format(
        "Observed {} running processes. Here are the current background tasks with the highest activity.", total);
  else if (background >= 1)
    out.summary = fmt::format(
        "Observed {} background processes. Here are the current background tasks with the highest activity.",
        background);
  else
    out.summary = "Observed the current running background tasks.";
  return out;
}

FastPathSummary summarize_file_search(std::string_view output) {
  auto doc = parse_document(output);
  if (!doc) return {{"Local file search completed."}, {}, "Local file search completed."};
  FastPathSummary out;
  // The limit counts entries read, not kept: if two of the first twelve have no path, ten remain
  // and later entries are not drawn on.
  for (const Json* r : entries_of(*doc, "results", 12)) {
    auto path = text_of(*r, "path");
    if (!path || path->empty()) continue;
    out.evidence.push_back(fmt::format("{}: {}", text_or(*r, "name", "unknown"), *path));
    out.artifacts.push_back(*path);
  }
  // Both lists grow together, so an empty artifact list means no evidence either. The best match
  // is the first entry that had a path.
  out.summary = out.artifacts.empty() ? "No matching file path was found on this PC."
                                      : "Found matching file paths on this PC. Best match: " + out.artifacts.front();
  return out;
}

FastPathSummary summarize_browser_state(std::string_view output) {
  auto doc = parse_document(output);
  if (!doc) return {{"Browser windows were inspected natively."}, {}, "Observed the current browser state."};
  FastPathSummary out;
  for (const Json* w : entries_of(*doc, "browser_windows", 12))
    out.evidence.push_back(
        fmt::format("{}: {}", text_or(*w, "ProcessName", "browser"), text_or(*w, "MainWindowTitle", "Untitled")));
  // An answer that parses but has no "browser_windows" array also ends as no windows detected,
  // unlike one that does not parse.
  out.summary = out.evidence.empty() ? "No open browser windows were detected."
                                     : "Observed the current open browser windows on this machine.";
  return out;
}

}  // namespace kelvarin::dispatcher
