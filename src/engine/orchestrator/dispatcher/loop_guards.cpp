#include "engine/orchestrator/dispatcher/loop_guards.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/tools/os_tool/action_inference.h"
#include "engine/tools/os_tool/action_quote.h"
#include "engine/tools/os_tool/action_summary.h"
#include "engine/tools/os_tool/allowlist.h"
#include "engine/tools/os_tool/os_tool_args.h"
#include "engine/tools/tool_error.h"
#include "engine/utils/model_output.h"
#include "llm/model_client.h"
#include "support/text.h"

namespace kelvarin::dispatcher {

namespace {

std::optional<std::string> string_member(const Json& input, const char* key) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The apps a desktop script may be asked to launch, as the scripts' argument readers take them:
// a JSON object's "app" for the actions "launch" and "search" (which launches an app it cannot
// find), in any letter case; or the same in a command line ("launch --app X", "--action search
// --app X"), and the word after "launch" ("launch X"), which one script reads as the app.
std::vector<std::string> script_launch_apps(const Json& input) {
  auto launches = [](std::string action) {
    action = text::to_lower(text::trim(action));
    return action == "launch" || action == "search";
  };
  std::vector<std::string> apps;
  if (input.is_object() && !input.contains("input")) {
    auto action = string_member(input, "action");
    auto app = string_member(input, "app");
    if (action && launches(*action) && app) apps.push_back(*app);
    return apps;
  }
  auto line = string_member(input, "input");
  if (!line) return apps;
  const auto words = text::split_whitespace(*line);
  std::string action = !words.empty() && !words[0].starts_with("--") ? words[0] : std::string();
  if (words.size() > 1 && text::to_lower(action) == "launch" && !words[1].starts_with("--")) apps.push_back(words[1]);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--action") action = words[i + 1];
    if (words[i] == "--app") apps.push_back(words[i + 1]);
  }
  // Without an app named the script launches its own default, which no input names.
  if (!launches(action)) apps.clear();
  return apps;
}

}  // namespace

bool looks_like_manual_chart(std::string_view text_in) {
  // Markup the model only weighed in its reasoning is no chart it drew.
  const std::string t = text::to_lower(strip_reasoning(text_in));
  if (text::contains(t, "<svg") && !text::contains(t, "---chart_svg---")) return true;
  if (text::contains(t, "```html") || text::contains(t, "```svg") || text::contains(t, "```xml")) return true;
  return text::contains(t, "<!-- svg") || text::contains(t, "<!-- chart");
}

std::optional<std::string> alternate_tool_for_loop(std::string_view tool_name, const std::vector<Tool>& tools) {
  std::string_view partner;
  if (tool_name == "http_request")
    partner = "stealth_browse";
  else if (tool_name == "stealth_browse" || tool_name == "stealth_search")
    partner = "http_request";
  else
    return std::nullopt;
  for (const auto& t : tools)
    if (t.name == partner) return std::string(partner);
  return std::nullopt;
}

std::optional<std::string> model_backend_unavailable_message(std::string_view error_text) {
  if (!llm::names_unreachable_model_server(error_text)) return std::nullopt;
  return fmt::format(
      "Model backend unavailable. Kelvarin could not reach Ollama on `{}`.\n\nStart Ollama with `ollama serve`, "
      "verify it with `ollama list`, then retry the task.",
      llm::ModelClient().base_url());
}

bool requires_computer_supervision(std::string_view domain, std::string_view tool_name, std::string_view safety_level) {
  if (tool_name == "os_tool" || tool_name == "app_launcher") return true;
  if (domain != "desktop" && domain != "computer") return false;
  if (safety_level == "high" || safety_level == "dangerous") return true;
  return tool_name != "vision_analysis";
}

std::optional<std::string> extract_action_target(const Json& input) {
  for (const char* key : {"app", "application", "window", "title", "process", "target", "url"}) {
    auto v = string_member(input, key);
    if (v && !text::is_blank(*v)) return text::trim(*v);
  }
  return std::nullopt;
}

bool acts_on_desktop(std::string_view tool_name, const std::optional<std::string>& script_path) {
  if (tool_name == "os_tool" || tool_name == "app_launcher") return true;
  return script_path && text::starts_with(*script_path, "agents-scripts/desktop/");
}

std::vector<std::string> allowlist_targets(std::string_view tool_name, const Json& raw_input) {
  const Json input = normalize_tool_input(raw_input);
  std::vector<std::string> out;
  auto add = [&](const std::optional<std::string>& v) {
    if (!v || text::is_blank(*v)) return;
    std::string t = text::trim(*v);
    for (const auto& seen : out)
      if (seen == t) return;
    out.push_back(std::move(t));
  };
  if (tool_name == "os_tool") {
    // Exactly the reader the tool itself uses, so no key or verb reaches a target unchecked.
    add(os_tool::target_arg(input, os_tool::infer_os_action(input)));
    return out;
  }
  if (tool_name == "app_launcher") {
    auto app = string_member(input, "app");
    add(app ? app : string_member(input, "input"));
  }
  // The normalised input drops the keys beside a JSON "input": both forms are read.
  for (const Json* form : {&input, &raw_input}) {
    for (const char* key : {"app", "application", "window", "title", "process", "target", "url", "name", "path",
                            "filename", "query", "input"})
      if (form == &input || std::string_view(key) != "input") add(string_member(*form, key));
  }
  return out;
}

std::vector<std::string> launch_targets(std::string_view tool_name, const std::optional<std::string>& script_path,
                                        const Json& raw_input) {
  const Json input = normalize_tool_input(raw_input);
  std::vector<std::string> out;
  auto add = [&](const std::optional<std::string>& v) {
    if (!v || text::is_blank(*v)) return;
    std::string t = text::trim(*v);
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  };
  std::optional<std::string> launched;
  if (tool_name == "os_tool") {
    const std::string action = os_tool::infer_os_action(input);
    if (action == "launch" || action == "open_file" || action == "open_url")
      launched = os_tool::target_arg(input, action);
    // An address opens in its browser; a file address is a file like any other.
    if (launched && action == "open_url" && !os_tool::names_a_path(*launched)) launched.reset();
  } else if (tool_name == "app_launcher") {
    // "app", else the whole text; the launcher script also reads "launch NAME" and "NAME ...".
    launched = string_member(input, "app");
    if (auto line = string_member(input, "input"); line && !launched) {
      launched = line;
      const auto words = text::split_whitespace(*line);
      if (!words.empty()) add(words[0] == "launch" && words.size() > 1 ? words[1] : words[0]);
    }
  } else if (acts_on_desktop(tool_name, script_path)) {
    for (const auto& app : script_launch_apps(input)) add(app);
  }
  add(launched);
  return out;
}

std::string describe_computer_action(std::string_view tool_name, const Json& input,
                                     const std::optional<std::string>& script_path) {
  // No rule says which members another tool acts on, so the user approves all of them, as given.
  std::string line = tool_name == "os_tool" ? fmt::format("{} -> {}", tool_name, os_tool::describe_os_action(input))
                                            : fmt::format("{} -> {}", tool_name, os_tool::readable_json(input));
  // A launcher's path is shown with the file its links lead to: that is what would run.
  if (tool_name == "app_launcher")
    for (const auto& target : allowlist_targets(tool_name, input))
      if (auto named = os_tool::allowlist_target(target); !named.leads_to.empty())
        line += " (" + os_tool::readable_quote(target) + " leads to " + os_tool::readable_quote(named.leads_to) + ")";
  // What is approved is the program that runs, not the name it goes by.
  for (const auto& launched : launch_targets(tool_name, script_path, input))
    if (auto runs = os_tool::program_launched(launched);
        runs && *runs != launched && *runs != os_tool::allowlist_target(launched).leads_to)
      line += " (runs " + os_tool::readable_quote(*runs) + ")";
  return line;
}

std::string action_in_reply(std::string_view description) {
  return "```" + text::replace_all(description, "`", "\\`") + "```";
}

std::optional<std::string> strip_uia_blocked_prefix(std::string_view text_in) {
  constexpr std::string_view kMarker = "UIA_BLOCKED:";
  const size_t at = text_in.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return text::trim(text_in.substr(at + kMarker.size()));
}

}  // namespace kelvarin::dispatcher
