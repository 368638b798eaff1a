/*
 * Decides by phrase matching whether a desktop request is plain enough for a fixed path. Each
 * recogniser first rejects other domains, then builds one text with intent_text and searches it
 * for groups of phrases; where several groups are joined, each must supply a hit. Nothing is kept
 * between calls. The recognisers do not exclude one another, so one text may satisfy several, and
 * a caller that asks more than one settles the choice by its order.
 */
#include "engine/orchestrator/dispatcher/fast_path_intent.h"

#include <initializer_list>

#include "engine/orchestrator/dispatcher/prompt_additions.h"

namespace kelvarin::dispatcher {

namespace {

bool desktop_domain(std::string_view domain) { return domain == "desktop" || domain == "computer"; }

// Plain substring search without word borders: "app" is also found inside "apps". The trailing
// blank in "open " keeps "opened" from matching. Phrases have to be lower case, as the searched
// text is.
bool any(const std::string& w, std::initializer_list<std::string_view> phrases) {
  for (auto p : phrases)
    if (w.find(p) != std::string::npos) return true;
  return false;
}

}  // namespace

bool is_screenshot_request(std::string_view goal, std::string_view task, std::string_view domain) {
  if (!desktop_domain(domain)) return false;
  const std::string w = intent_text(goal, task);
  // "screenshot" contains "screen" and so meets both groups alone; "screeshot" does not and needs
  // a word such as "window" beside it.
  return any(w, {"desktop", "screen", "workspace", "window", "app"}) &&
         any(w, {"screenshot", "screeshot", "screen shot", "screen capture", "capture screen", "capture my desktop",
                 "capture my workspace", "capture the workspace", "capture this window", "take a screenshot"});
}

bool is_accessibility_request(std::string_view goal, std::string_view task, std::string_view domain) {
  if (!desktop_domain(domain)) return false;
  return any(intent_text(goal, task), {"accessibility", "ui automation", "automation tree", "inspect ui",
                                       "inspect accessibility", "focused element", "focused control"});
}

std::optional<std::string> is_uia_interaction_request(std::string_view goal, std::string_view task,
                                                      std::string_view domain) {
  if (!desktop_domain(domain)) return std::nullopt;
  const std::string w = intent_text(goal, task);
  // Typing is tested first and needs a verb, a preposition and a kind of field: "type hello into
  // the search field and press button" gives "type_text", although the last test would match too.
  if (any(w, {"type ", "enter "}) && any(w, {" into ", " in "}) &&
      any(w, {"field", "input", "textbox", "text box", "search box", "search field", "address bar", "address field",
              "command palette", "palette", "element", "control"}))
    return "type_text";
  if (any(w, {"focus element", "focus control", "focus field", "focus input", "focus textbox", "focus text box",
              "focus search box", "focus search field", "focus address bar", "focus address field",
              "focus command palette", "focus palette", "focus button"}))
    return "focus_element";
  if (any(w, {"invoke ", "invoke element", "invoke control", "click element", "click button", "press button",
              "select checkbox", "toggle checkbox", "toggle ", "expand ", "collapse "}))
    return "invoke_element";
  return std::nullopt;
}

bool is_app_launch_request(std::string_view goal, std::string_view task, std::string_view domain) {
  if (!desktop_domain(domain)) return false;
  const std::string w = intent_text(goal, task);
  // "open chrome" holds; "open website in chrome" does not, because the last group vetoes whatever
  // else matched.
  return any(w, {"open ", "launch ", "start "}) &&
         any(w, {"discord", "chrome", "spotify", "explorer", "browser", "vscode", "visual studio code", "app", "pc",
                 "computer"}) &&
         !any(w, {"open url", "open link", "open website", "open web"});
}

bool is_process_list_request(std::string_view goal, std::string_view task, std::string_view domain) {
  if (!desktop_domain(domain)) return false;
  const std::string w = intent_text(goal, task);
  const bool process_phrase =
      any(w, {"background task", "background tasks", "running process", "running processes", "process list",
              "active process", "active processes", "what's running", "whats running"});
  // "what is running" counts only beside a machine word, whereas "what's running" above is enough
  // alone.
  const bool running_phrase = any(w, {"currently running", "current running", "what is currently running",
                                      "what is running", "show what is running", "tell me what is running"}) &&
                              any(w, {"computer", "pc", "machine", "system"});
  return (process_phrase || running_phrase) && !any(w, {"how to", "manage background tasks"});
}

bool is_file_search_request(std::string_view goal, std::string_view task, std::string_view domain) {
  if (!desktop_domain(domain)) return false;
  const std::string w = intent_text(goal, task);
  const bool direct = any(w, {"resume", "file path", "find file", "locate file", ".pdf", ".doc", ".docx"});
  const bool search = any(w, {"find", "locate", "where is"}) && any(w, {"file", "path"});
  // The veto leaves "open file explorer" to is_app_launch_request, which that phrase satisfies.
  return (direct || search) && !any(w, {"open file explorer"});
}

bool is_browser_state_request(std::string_view goal, std::string_view task, std::string_view domain) {
  if (!desktop_domain(domain)) return false;
  const std::string w = intent_text(goal, task);
  // "open the browser" holds here and in is_app_launch_request alike.
  return any(w, {"current tab", "current page", "browser state", "which browser"}) ||
         (any(w, {"browser"}) && any(w, {"open"}));
}

}  // namespace kelvarin::dispatcher
