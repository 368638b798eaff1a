// Micro-step execution: each step of a macro task is a wait or is carried out by the domain's
// supervisor, then grounded, its artifacts recorded; a failed step halts the whole plan.
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "backend/supervisors.h"
#include "engine/orchestrator/artifact_recording.h"
#include "engine/orchestrator/dispatcher/dispatcher.h"
#include "engine/orchestrator/grounding.h"
#include "engine/orchestrator/planned_road.h"
#include "engine/tools/reply_blocks.h"
#include "support/text.h"
#include "support/log.h"

namespace kelvarin {

namespace {

tl::unexpected<PlanHalt> halt(std::string reply) { return tl::unexpected<PlanHalt>(PlanHalt{std::move(reply)}); }

}  // namespace

bool is_wait_step(const std::string& lowered) {
  // Only a step that is nothing but a wait is paused through: "press Submit and wait for the
  // page" has a press to carry out, and "wait for the page, then click OK" a click.
  const std::string t = text::trim(lowered);
  if (!text::starts_with(t, "wait")) return false;
  if (t.size() > 4 && std::isalpha(static_cast<unsigned char>(t[4]))) return false;  // "waiter", "waive"
  for (std::string_view joint : {" and ", " then ", ", ", "; ", " & "})
    if (text::contains(t, joint)) return false;
  return true;
}

namespace {

// The pause of a wait step; a stop request ends it early.
void pause(std::chrono::milliseconds length, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, length, [] { return false; });
}

std::string halt_text(const std::string& error, const PlanProgress& progress) {
  return "PLAN EXECUTION HALTED.\nError: " + error + "\nLast State: " + progress.final_report;
}

void note_finished_step(PlanProgress& progress, size_t n, const std::string& step, const std::string& result_text) {
  progress.progress_log += "\nStep " + std::to_string(n) + ": '" + step + "' -> Result: " + result_text;
  progress.final_report += "\n\n" + result_text;
}

}  // namespace

PlanOutcome<void> execute_micro_steps(RunState& run, const MacroTask& task, const std::vector<std::string>& steps,
                                      PlanProgress& progress, const PlanServices& services) {
  const size_t total = steps.size();
  for (size_t i = 0; i < total; ++i) {
    const std::string& step = steps[i];
    const size_t n = i + 1;
    log::info("\n▶️ EXECUTING MICRO-STEP {}/{}...", n, total);
    EventFields fields{.domain = task.domain, .step_text = step};
    fields.message = "Executing micro-step.";
    run.event("micro_step_started", "running", fields);

    if (is_wait_step(text::to_lower(step))) {
      log::info("⏱️ AUTO-WAIT: Pausing 2s...");
      pause(services.wait_pause, run.stop);
      const std::string result_text = "Wait step completed: '" + step + "'";
      note_finished_step(progress, n, step, result_text);
      fields.message = result_text;
      run.event("micro_step_completed", "completed", fields);
      continue;
    }

    // Every other step, "Open Chrome" included, is carried out by the supervisor: a step is never
    // reported done without being done.
    SupervisorStep dispatch;
    dispatch.run_id = run.run_id;
    dispatch.history = run.in.history;
    dispatch.domain = task.domain;
    dispatch.step_text = step;
    dispatch.query = run.query;
    dispatch.progress = progress.progress_log;
    dispatch.run_context = run.run_context;
    dispatch.model_timeout = run.model_timeout;
    auto dispatched = run_domain_supervisor(run.engine, run.in.agents, run.sequence, dispatch, run.stop);
    if (!dispatched) {
      const std::string error = dispatched.error().to_string();
      fields.message = error;
      run.event("micro_step_failed", "error", fields);
      return halt(run.failed(halt_text(error, progress), error));
    }

    const SupervisorResult result = ground_step_result(
        std::move(*dispatched), GroundingContext{run.engine, run.in.agents, run.query, step, task.domain,
                                                 run.model_timeout, services.execute_tool, run.stop});
    const std::string result_text =
        starts_with_chart_marker(result.raw_response) ? result.raw_response : render_supervisor_result(result);
    const bool failed = result.status == "failed";
    const std::string status = failed ? "error" : (result.verified ? "verified" : "unverified");
    const std::string result_json = write_supervisor_result(result);

    if (!result.artifacts.empty()) {
      record_step_artifacts(run.db, run.sequence, result,
                            ArtifactStep{run.in.conversation_id, run.run_id, task.domain, step, result_text});
    }

    fields.message = result_text;
    fields.details = result_json;
    if (result.ends_run_as) {
      // Nothing after a held or stopped action may run: the plan ends here, and the run says why.
      // The step's row takes the run's own ending, so it never reads as done.
      run.event("micro_step_completed", *result.ends_run_as, fields);
      return halt(run.end_as(*result.ends_run_as, result_text));
    }
    if (failed) {
      run.event("micro_step_failed", "error", fields);
      return halt(run.failed(halt_text(result_text, progress), result.error.value_or(result_text)));
    }

    if (auto bypass = supervisor_bypasses_synthesis(run.db, task.domain); bypass && *bypass) {
      log::info("⚡ BYPASS: domain '{}' has bypass_synthesizer=true — stashing result, will skip synthesizer.",
                task.domain);
      progress.bypass_result = result_text;
    }
    note_finished_step(progress, n, step, result_text);
    run.event("micro_step_completed", status, fields);
  }
  return {};
}

}  // namespace kelvarin
