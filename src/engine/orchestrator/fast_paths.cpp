// The shortcuts of a run: the supervisor fast path, the screenshot follow-up, the keyword
// routing match and the affirmative-reply guardrail.
#include <algorithm>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/settings.h"
#include "backend/supervisors.h"
#include "engine/orchestrator/discovery.h"
#include "engine/orchestrator/dispatcher/dispatcher.h"
#include "engine/orchestrator/dispatcher/native_fast_paths.h"
#include "engine/orchestrator/follow_ups.h"
#include "engine/orchestrator/orchestrator.h"
#include "engine/orchestrator/planned_road.h"
#include "engine/orchestrator/tool_intent.h"
#include "engine/tools/reply_blocks.h"
#include "records/marker_lines.h"
#include "support/json.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

std::optional<std::string> try_supervisor_fast_path(RunState& run) {
  std::optional<std::string> domain = find_fast_path_domain(run.db, run.query, run.artifacts_selected);
  if (!domain && run.artifacts_selected) {
    domain = get_setting_or(run.db, "artifact_default_domain", "chat");
    log::info("🎯 ARTIFACT-FALLBACK: No keyword match, but artifacts present. Routing to default domain '{}'", *domain);
  }
  if (!domain) return std::nullopt;
  log::info("🎯 FAST-PATH: Query matched keyword for domain '{}'", *domain);

  SupervisorStep step;
  step.run_id = run.run_id;
  step.history = run.in.history;
  step.domain = *domain;
  step.step_text = dispatcher::kFastPathStepText;
  step.query = run.query;
  step.progress = "Fast-path execution start.";
  step.run_context = run.run_context;
  step.model_timeout = run.model_timeout;
  auto result = run_domain_supervisor(run.engine, run.in.agents, run.sequence, step, run.stop);
  if (!result) {
    const std::string error = result.error().to_string();
    return run.failed("Error in fast-path dispatcher: " + error, error);
  }
  // A chart is the reply itself, as on the planned road; the rendered result would keep only its
  // one-line summary and lose the picture.
  std::string reply =
      starts_with_chart_marker(result->raw_response) ? result->raw_response : render_supervisor_result(*result);
  // The fast path closes its row like every other road.
  if (result->status == "failed") return run.failed(std::move(reply), result->error.value_or(result->summary));
  if (result->ends_run_as) return run.end_as(*result->ends_run_as, std::move(reply));
  return run.complete(std::move(reply));
}

std::optional<std::string> try_screenshot_follow_up(RunState& run) {
  const auto kind = is_screenshot_follow_up(run.query);
  if (!kind) return std::nullopt;
  auto messages = load_conversation_messages(run.db, run.in.conversation_id);
  if (!messages) return std::nullopt;
  const Attachment* shot = nullptr;
  for (auto m = messages->rbegin(); m != messages->rend() && !shot; ++m) {
    if (m->role != "assistant") continue;
    for (auto a = m->attachments.rbegin(); a != m->attachments.rend(); ++a) {
      if (text::starts_with(a->content_type, "image/")) {
        shot = &*a;
        break;
      }
    }
  }
  if (!shot) return std::nullopt;
  const std::string path = text::trim(shot->file_path);
  if (path.empty()) return std::nullopt;

  const bool locate = *kind == ScreenshotFollowUp::kLocate;
  std::string reply =
      locate ? "The latest desktop screenshot is saved here:\n\n" + path + "\n\nFilename: " + shot->filename
             : "Here is the latest desktop screenshot.\n\n" + attach_image_line(path);
  Json details = Json::object();
  details["intent"] = locate ? "locate" : "resend";
  details["path"] = path;
  details["filename"] = shot->filename;
  run.event("computer_follow_up_resolved", "completed",
            {.domain = "computer",
             .tool_name = "os_tool",
             .message = "Resolved screenshot follow-up from the latest assistant attachment.",
             .details = to_compact(details)});
  return run.complete(std::move(reply));
}

namespace {

OrchestrationDecision operator_decision(const std::string& domain, std::string reason) {
  OrchestrationDecision d;
  d.route = RouteKind::SingleDomain;
  d.domain = domain;
  d.personality_mode = "operator";
  d.reason = std::move(reason);
  return d;
}

Json parts_json(const llm::ChatMessage& m) {
  Json parts = Json::array();
  for (const auto& p : m.parts) {
    if (p.kind == llm::ContentPart::Kind::kText)
      parts.push_back(Json{{"type", "text"}, {"text", p.text}});
    else
      parts.push_back(Json{{"type", "image"}, {"media_type", p.media_type}});
  }
  return parts;
}

// The user message that a bare confirmation confirms: the newest user message before the
// confirmation itself (which the caller may already have stored as the newest message).
std::string guard_text(const RunState& run) {
  const auto& history = run.in.history;
  size_t end = history.size();
  if (end > 0 && is_request_message(run, history[end - 1])) --end;
  for (size_t i = end; i-- > 0;) {
    if (history[i].role == "user") return to_compact(parts_json(history[i]));
  }
  return run.query;
}

// The domain the conversation's previous request ran in: the first domain its trace names.
std::optional<std::string> previous_request_domain(const RunState& run) {
  auto found = previous_run_domain(run.db, run.in.conversation_id, run.run_id);
  if (!found || !*found) return std::nullopt;
  return **found;
}

}  // namespace

std::optional<OrchestrationDecision> decision_shortcut(RunState& run) {
  if (auto domain = find_fast_path_domain(run.db, run.query, run.artifacts_selected))
    return operator_decision(*domain, "Fast-path routing match found for domain: " + *domain);
  if (!is_affirmative_reply(run.query)) return std::nullopt;

  auto supervisors = list_supervisors(run.db);
  if (!supervisors) return std::nullopt;
  // A confirmation continues the request it confirms, where that request ran.
  if (auto previous = previous_request_domain(run)) {
    for (const auto& s : *supervisors)
      if (s.domain == *previous)
        return operator_decision(s.domain, "Domain '" + s.domain + "' authorized by tool guardrails for this intent.");
  }
  const std::string guard = guard_text(run);
  std::vector<const Supervisor*> candidates;
  for (const auto& s : *supervisors) {
    auto tools = list_supervisor_tools(run.db, s.id);
    if (!tools) continue;
    for (const auto& t : *tools) {
      // A tool that asks for no intent allows any text, so it says nothing about what was confirmed.
      if (t.required_intent && !text::is_blank(*t.required_intent) && check_tool_intent(guard, t).allowed) {
        candidates.push_back(&s);
        break;
      }
    }
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Supervisor* a, const Supervisor* b) { return a->routing_priority > b->routing_priority; });
  const std::string& domain = candidates.front()->domain;
  return operator_decision(domain, "Domain '" + domain + "' authorized by tool guardrails for this intent.");
}

}  // namespace kelvarin
