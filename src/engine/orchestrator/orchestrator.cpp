#include "engine/orchestrator/orchestrator.h"

#include "backend/settings.h"
#include "backend/execution.h"
#include "backend/interrupted_runs.h"
#include "engine/orchestrator/context_markers.h"
#include "engine/orchestrator/context_references.h"
#include "engine/orchestrator/planning.h"
#include "support/json.h"
#include "support/quitting.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {
constexpr int64_t kDefaultModelTimeoutMs = 90000;
}  // namespace

void prepare_request_context(RunState& run) {
  const std::string& request = run.in.request_text;
  // The request's text is the user's own: logged only at the debug level.
  if (log::enabled(log::Level::kDebug))
    log::debug("🔍 ORCHESTRATOR: Received query [len={}]: '{}'", request.size(), request);
  else
    log::info("🔍 ORCHESTRATOR: Received query [len={}]", request.size());
  ExtractedContext extracted = extract_context_references(request);
  run.query = std::move(extracted.query);
  run.artifacts = std::move(extracted.artifacts);
  run.work_items = std::move(extracted.work_items);
  log::info("🔍 ORCHESTRATOR: Extracted {} artifacts, {} work items", run.artifacts.size(), run.work_items.size());

  std::vector<std::string> blocks;
  for (std::string block : {format_selected_artifacts(run.artifacts), format_active_work_items(run.work_items)})
    if (!text::is_blank(block)) blocks.push_back(std::move(block));
  run.selected_context = text::join(blocks, "\n\n");

  const std::string recent = text::trim(run.in.recent_context);
  if (run.selected_context.empty())
    run.run_context = run.in.recent_context;
  else if (recent.empty())
    run.run_context = run.selected_context;
  else
    run.run_context = recent + "\n\n" + run.selected_context;
  log::info("🔍 ORCHESTRATOR: Enriched memory context [len={}]", run.run_context.size());
}

bool is_request_message(const RunState& run, const llm::ChatMessage& message) {
  if (message.role != "user" || message.parts.empty() || message.parts.front().kind != llm::ContentPart::Kind::kText)
    return false;
  std::string expected = strip_context_markers(run.in.request_text);
  if (text::is_blank(expected)) expected = "(user message)";
  return message.parts.front().text == expected;
}

bool request_carries_artifacts(const RunState& run) {
  if (!run.artifacts.empty()) return true;
  // Only the message of this request counts: the newest history entry, when it is the user
  // message that carries this very request. Attachments of older messages are not a selection.
  const auto& history = run.in.history;
  if (history.empty() || !is_request_message(run, history.back())) return false;
  const llm::ChatMessage& own = history.back();
  for (size_t i = 1; i < own.parts.size(); ++i) {
    const auto& p = own.parts[i];
    if (p.kind == llm::ContentPart::Kind::kImage) return true;
    if (p.text.find("[Attached File:") != std::string::npos || p.text.find("[Attached Image:") != std::string::npos)
      return true;
  }
  return false;
}

namespace {

// Every road from the run row on; each one closes the row.
std::string run_roads(RunState& run) {
  if (auto reply = try_supervisor_fast_path(run)) return *reply;

  run.event("run_started", "running", {.message = "Execution run started."});
  if (!run.work_items.empty()) {
    run.event("work_item_context_loaded", "completed",
              {.message = "Loaded selected work items into execution context.",
               .details = write_work_item_reference_list(run.work_items)});
  }

  if (auto reply = try_screenshot_follow_up(run)) return *reply;

  std::optional<OrchestrationDecision> decision = decision_shortcut(run);
  if (!decision) decision = decide_route(run);
  record_decision(run, *decision);

  if (decision->route == RouteKind::DirectChat) return run_direct_chat(run, *decision);
  return run_planned_execution(run, *decision);
}

}  // namespace

RunOutcome run_orchestrator(const EngineHandle& engine, RunInputs inputs, std::stop_token stop) {
  RunState run(engine, std::move(inputs), std::move(stop));
  int64_t timeout_ms = get_setting_i64(run.db, "model_timeout_ms", kDefaultModelTimeoutMs);
  // Zero or less would mean "no limit" to the model client; a run always keeps a bound.
  if (timeout_ms <= 0) timeout_ms = kDefaultModelTimeoutMs;
  run.model_timeout = std::chrono::milliseconds(timeout_ms);

  prepare_request_context(run);

  auto started = start_execution_run(run.db, run.in.conversation_id, run.in.request_text);
  if (!started) {
    // No row to record anything in: nothing of this run would be stored, so it does not run.
    Error error = started.error().with_context("the run could not be stored");
    return RunOutcome{error.to_string(), std::nullopt, std::move(error)};
  }
  run.run_id = *started;
  run.sequence = 1;
  run.artifacts_selected = request_carries_artifacts(run);

  std::string reply = run_roads(run);
  // The program is quitting: whatever failed on the way failed because of that. A user's cancel
  // keeps the error the stop caused.
  if (run.stop.stop_requested() && program_quitting() && run.closed_as != "completed")
    reply = run.failed(kInterruptedRunError, kInterruptedRunError);
  return RunOutcome{std::move(reply), run.run_id, std::move(run.storage_error)};
}

}  // namespace kelvarin
