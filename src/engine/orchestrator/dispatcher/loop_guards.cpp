#include "engine/orchestrator/dispatcher/loop_guards.h"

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

std::string describe_computer_action(std::string_view tool_name, const Json& input) {
  if (tool_name == "os_tool") return fmt::format("{} -> {}", tool_name, os_tool::describe_os_action(input));
  // No rule says which members another tool acts on, so the user approves all of them, as given.
  std::string line = fmt::format("{} -> {}", tool_name, os_tool::readable_json(input));
  // A launcher's path is shown with the file its links lead to: that is what would run.
  if (tool_name == "app_launcher")
    for (const auto& target : allowlist_targets(tool_name, input))
      if (auto named = os_tool::allowlist_target(target); !named.leads_to.empty())
        line += " (" + os_tool::readable_quote(target) + " leads to " + os_tool::readable_quote(named.leads_to) + ")";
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
