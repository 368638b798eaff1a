/*
 * Turns the arguments of a desktop call into a JSON object of criteria for finding one control.
 * build_uia_selector copies explicit keys first and adds an application hint; if neither a name
 * nor a selector was given, it reads them out of the wording. That path takes a phrase from the
 * target argument or from the text after the verb, cuts off a trailing application name, then
 * strips filler and control words. The fixed tables drive these steps, and the order of their rows
 * decides which match wins.
 */
#include "engine/tools/os_tool/uia_selector.h"

#include <string_view>
#include <utility>

#include "engine/tools/os_tool/action_inference.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/os_tool/phrase.h"
#include "engine/tools/tool_error.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

const std::vector<AppAliasGroup>& alias_table() {
  // The first string of a row is the canonical name that goes into app_hint, the rest are the
  // wordings that lead to it: "vs code" gives "visual studio code".
  static const std::vector<AppAliasGroup> table = {
      {"discord", {"discord"}},
      {"chrome", {"google chrome", "chrome"}},
      {"msedge", {"microsoft edge", "edge", "msedge"}},
      {"visual studio code", {"visual studio code", "vs code", "vscode"}},
      {"explorer", {"file explorer", "windows explorer", "explorer"}},
      {"spotify", {"spotify"}},
  };
  return table;
}

// Each entry is joined with an alias to form a tail such as " in the spotify", so an application
// name is cut only when a preposition stands right before it.
constexpr std::string_view kTailPrepositions[] = {" in the ", " in ", " on the ", " on ", " inside ", " within "};
// The trailing blank keeps whole words apart: "a " does not cut into "apply".
constexpr std::string_view kFillerWords[] = {"the ", "a ", "an ", "this ", "that ", "my ", "current "};
// The leading blank asks for a word before the control word, so "Stab" does not lose its "tab".
constexpr std::string_view kControlWords[] = {" button",
                                              " field",
                                              " input",
                                              " textbox",
                                              " text box",
                                              " edit",
                                              " box",
                                              " checkbox",
                                              " check box",
                                              " toggle",
                                              " switch",
                                              " radio button",
                                              " radio",
                                              " tab",
                                              " link",
                                              " menu item",
                                              " menu",
                                              " dropdown",
                                              " drop-down",
                                              " combo box",
                                              " search box",
                                              " search field",
                                              " address bar",
                                              " address field",
                                              " command palette",
                                              " palette",
                                              " sidebar section",
                                              " sidebar item",
                                              " tree item",
                                              " list item",
                                              " section",
                                              " item",
                                              " control",
                                              " element"};

struct ControlTypeWords {
  std::vector<std::string_view> words;
  const char* control_type;
};
const std::vector<ControlTypeWords>& control_type_table() {
  // Rows are matched by substring from the top, so "radio button" must stand before "button";
  // otherwise a radio button would be reported as a Button.
  static const std::vector<ControlTypeWords> table = {
      {{"checkbox", "check box", "toggle", "switch"}, "CheckBox"},
      {{"radio button", "radio"}, "RadioButton"},
      {{"button"}, "Button"},
      {{"textbox", "text box", "input", "field", "edit", "search box", "search field", "address bar", "address field",
        "command palette", "palette"},
       "Edit"},
      {{"tree item", "sidebar section", "sidebar item", "section"}, "TreeItem"},
      {{"list item", "list row"}, "ListItem"},
      {{"tab"}, "TabItem"},
      {{"link"}, "Hyperlink"},
      {{"menu item", "menu"}, "MenuItem"},
      {{"combo box", "dropdown", "drop-down"}, "ComboBox"},
  };
  return table;
}

// Verb rules: the control phrase after the action's verb, or nothing.
std::optional<std::string> phrase_after_verb(const std::string& action, const std::string& t) {
  LoweredText lowered(t);
  const std::string& low = lowered.lower();
  // Verbs carry a trailing blank, so "clicker" is not read as "click". The text is trimmed by the
  // caller, hence something always follows a matched verb.
  auto after = [&](std::initializer_list<std::string_view> verbs) -> std::optional<std::string> {
    for (auto v : verbs) {
      if (text::starts_with(low, v)) return text::trim(lowered.from(v.size()));
    }
    return std::nullopt;
  };
  if (action == "click") return after({"click ", "tap "});
  if (action == "focus") return after({"focus "});
  if (action == "invoke_element")
    return after({"invoke ", "click ", "press ", "toggle ", "expand ", "collapse ", "select "});
  if (action == "type_text") {
    // The patterns are tried in this order, not by position: "type in caps into the Name field"
    // gives "Name field", since " into the " is tried before " in ".
    for (std::string_view pattern : {" into the ", " into ", " in the ", " in "}) {
      const size_t at = low.find(pattern);
      if (at == std::string::npos) continue;
      std::string rest = text::trim(lowered.from(at + pattern.size()));
      if (!rest.empty()) return rest;
    }
  }
  return std::nullopt;
}

void set_key(Json& selector, const char* key, std::string value) { selector[key] = std::move(value); }

}  // namespace

std::optional<AppAliasGroup> canonical_app_name(const std::string& t) {
  const std::string low = text::to_lower(t);
  // Text that names two applications gets the one whose row comes first: "chrome and spotify"
  // gives the chrome row.
  for (const auto& row : alias_table()) {
    for (const auto& alias : row.aliases) {
      if (text::contains(low, alias)) return row;
    }
  }
  return std::nullopt;
}

Json build_uia_selector(const Json& input) {
  Json selector = Json::object();
  if (!input.is_object()) return selector;

  static const std::pair<const char*, const char*> explicit_keys[] = {
      {"selector", "selector"},           {"name", "name"},
      {"automation_id", "automation_id"}, {"automationid", "automation_id"},
      {"class_name", "class_name"},       {"classname", "class_name"},
      {"control_type", "control_type"},   {"controltype", "control_type"}};
  // Blank or non-string values are skipped. Two spellings can share one output key; when both are
  // filled in, the later row overwrites the earlier, so "automationid" beats "automation_id".
  for (const auto& [in_key, out_key] : explicit_keys) {
    if (auto v = first_string_arg(input, {in_key})) set_key(selector, out_key, *v);
  }

  // A hint given by the caller is used as written, without going through the alias table.
  // Otherwise the first non-blank of the three request keys is searched for a known application.
  if (auto hint = first_string_arg(input, {"app_hint", "app", "application"})) {
    set_key(selector, "app_hint", *hint);
  } else if (auto request = first_string_arg(input, {"input", "selector", "name"})) {
    if (auto app = canonical_app_name(*request)) set_key(selector, "app_hint", app->canonical);
  }

  // An explicit name or selector is enough, so the wording is not read and no control type is
  // derived from it.
  if (selector.contains("name") || selector.contains("selector")) return selector;

  const std::string action = infer_os_action(input);
  std::optional<std::string> phrase = target_arg(input, action);
  if (!phrase) {
    auto it = input.find("input");
    if (it != input.end() && it->is_string() && !text::is_blank(it->get_ref<const std::string&>())) {
      const std::string t = text::trim(it->get_ref<const std::string&>());
      phrase = phrase_after_verb(action, t);
      // No verb rule fitted, so the whole request text serves as the phrase.
      if (!phrase) phrase = t;
    }
  }
  // The object may still hold an application hint, an automation id or a class name from above.
  if (!phrase) return selector;

  std::string c = text::trim(*phrase);
  // "the Save button in Chrome" becomes "the Save button" here. The name is cut only at the end of
  // the phrase; anywhere else it stays, as it may belong to the control's own label.
  if (auto app = canonical_app_name(c)) {
    LoweredText lowered(c);
    bool cut = false;
    for (const auto& alias : app->aliases) {
      for (auto prep : kTailPrepositions) {
        const std::string tail = std::string(prep) + alias;
        if (text::ends_with(lowered.lower(), tail)) {
          c = text::trim(lowered.slice(0, lowered.lower().size() - tail.size()));
          cut = true;
          break;
        }
      }
      if (cut) break;
    }
  }
  c = text::trim(c);
  if (c.empty()) return selector;

  std::string w = c;
  // There is no break, so fillers can go one after another in table order: "the current tab" loses
  // "the " and then "current ".
  for (auto filler : kFillerWords) {
    LoweredText lowered(w);
    if (text::starts_with(lowered.lower(), filler)) w = text::trim(lowered.from(filler.size()));
  }
  // At most one control word is removed, so a label that itself ends in such a word is not eaten
  // away further.
  for (auto word : kControlWords) {
    LoweredText lowered(w);
    if (text::ends_with(lowered.lower(), word)) {
      w = text::trim(lowered.slice(0, lowered.lower().size() - word.size()));
      break;
    }
  }
  // A shorter `w` means that something was stripped and a bare label is left: "the Save button"
  // gives the name "Save". With nothing stripped, as for "Save", the phrase goes under "selector"
  // instead.
  if (!w.empty() && w.size() < c.size()) {
    set_key(selector, "name", w);
  } else {
    set_key(selector, "selector", c);
  }

  // The type is looked up in `c`, because `w` may already have lost the word that tells it: "the
  // save button" still holds "button" and gives Button.
  const std::string c_lower = text::to_lower(c);
  for (const auto& row : control_type_table()) {
    bool hit = false;
    for (auto word : row.words) {
      if (text::contains(c_lower, word)) {
        hit = true;
        break;
      }
    }
    if (hit) {
      set_key(selector, "control_type", row.control_type);
      break;
    }
  }
  return selector;
}

}  // namespace kelvarin::os_tool
