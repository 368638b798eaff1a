/*
 * Recognises requests about the local computer by looking for fixed phrases in lowered text, with
 * no model call. `detect_lowered` holds the phrases strong enough to count by themselves;
 * `is_native_computer_task` starts from them and adds looser ones, but only for a task already
 * assigned to the desktop or computer domain.
 */
#include "engine/orchestrator/native_intent.h"

#include <initializer_list>

#include "support/text.h"

namespace kelvarin {

namespace {

using Phrases = std::initializer_list<std::string_view>;

// Plain substring search: phrases must be lower case, may match inside a longer word, and a
// trailing space keeps "open " from matching "opened".
bool has_any(std::string_view lowered, Phrases phrases) {
  for (const auto p : phrases)
    if (lowered.find(p) != std::string_view::npos) return true;
  return false;
}

bool detect_lowered(std::string_view t) {
  // "screenshot" contains "screen" and so meets both groups alone; "capture my " still needs a
  // target such as "window".
  if (has_any(t, {"screenshot", "screeshot", "screen shot", "screen capture", "capture screen", "capture my "}) &&
      has_any(t, {"desktop", "screen", "workspace", "window", "app", "pc", "computer"}))
    return true;
  if (has_any(t, {"open ", "launch ", "start "}) && has_any(t, {"pc", "computer", "app", "discord", "chrome", "browser",
                                                                "vscode", "visual studio code", "spotify", "explorer"}))
    return true;
  if (has_any(t, {"accessibility", "ui automation", "automation tree", "focused element", "focused control",
                  "inspect ui", "inspect accessibility"}))
    return true;
  return has_any(t, {"focus element", "focus control", "invoke ", "invoke element", "invoke control", "click element",
                     "press button"});
}

}  // namespace

std::optional<std::string> detect_native_computer_domain(std::string_view text) {
  // Without a domain to lean on, only the strong phrases count: "what's running" gives nothing
  // here, yet is accepted below for a desktop task.
  if (detect_lowered(text::to_lower(text))) return std::string("computer");
  return std::nullopt;
}

bool is_native_computer_task(std::string_view task, std::string_view domain) {
  if (domain != "desktop" && domain != "computer") return false;
  const std::string t = text::to_lower(task);
  if (detect_lowered(t)) return true;
  const bool processes =
      has_any(t, {"background task", "background tasks", "running process", "running processes", "process list",
                  "active process", "active processes", "what's running", "whats running"}) ||
      (has_any(t, {"currently running", "current running", "what is currently running", "what is running",
                   "show what is running", "tell me what is running"}) &&
       has_any(t, {"computer", "pc", "machine", "system"}));
  if (processes) return true;
  const bool files = has_any(t, {"resume", "file path", "find file", "locate file", ".pdf", ".doc", ".docx"}) ||
                     (has_any(t, {"find", "locate", "where is"}) && has_any(t, {"file", "path"}));
  if (files) return true;
  // "is my browser open" matches here; the earlier "open " test misses it for want of a trailing
  // space.
  const bool browser = has_any(t, {"current tab", "current page", "browser state", "which browser"}) ||
                       (has_any(t, {"browser"}) && has_any(t, {"open"}));
  if (browser) return true;
  // All three groups must match: "type hello into the search box" does, "type hello" does not.
  return has_any(t, {"type ", "enter "}) && has_any(t, {" into ", " in "}) &&
         has_any(t, {"field", "input", "textbox", "text box", "search box", "element", "control"});
}

bool all_domains_computer(const std::vector<std::string>& domains) {
  // Without this check the loop would accept an empty list.
  if (domains.empty()) return false;
  for (const auto& d : domains)
    if (d != "computer" && d != "desktop") return false;
  return true;
}

}  // namespace kelvarin
