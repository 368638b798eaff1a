#include "engine/workflows/workflow_runner.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/workflow_runs.h"
#include "backend/workflows.h"
#include "engine/system/process_request.h"
#include "records/rows.h"
#include "support/text.h"
#include "support/log_failure.h"

namespace kelvarin {

namespace {

std::optional<std::string> present(const std::optional<std::string>& text) {
  if (text && !text::is_blank(*text)) return text;
  return std::nullopt;
}

// Ends the run "failed" with `message`, and the step it was in when there is one.
Result<void> end_failed(const DbHandle& db, int64_t run_id, std::optional<int64_t> step_run_id,
                        std::optional<int64_t> execution_run_id, const std::optional<std::string>& output,
                        const std::string& message) {
  if (!step_run_id) return fail_workflow_run(db, run_id, message);
  return fail_workflow_step_and_run(db, run_id, *step_run_id, execution_run_id, output, message);
}

// A failure the run cannot go on from: the row reads it, and the caller gets it.
tl::unexpected<Error> abandon(const DbHandle& db, int64_t run_id, std::optional<int64_t> step_run_id, Error error) {
  // note: when even this write fails, the first error is the one worth reporting
  log::if_failed("the workflow run could not be marked failed",
                 end_failed(db, run_id, step_run_id, std::nullopt, std::nullopt, error.to_string()));
  return fail(std::move(error));
}

// A run that ended for a reason it records: the run id, or the failure of that write.
Result<int64_t> ended_failed(const DbHandle& db, int64_t run_id, std::optional<int64_t> step_run_id,
                             std::optional<int64_t> execution_run_id, const std::optional<std::string>& output,
                             const std::string& message) {
  if (auto r = end_failed(db, run_id, step_run_id, execution_run_id, output, message); !r) return fail(r.error());
  return run_id;
}

tl::unexpected<Error> stopped(const DbHandle& db, int64_t run_id, std::optional<int64_t> step_run_id,
                              std::optional<int64_t> execution_run_id) {
  log::if_failed("the stopped workflow run could not be marked failed",
                 end_failed(db, run_id, step_run_id, execution_run_id, std::nullopt, kWorkflowStoppedText));
  return fail(kWorkflowStoppedText);
}

// Deleting a workflow stops the runs of it in the deleting process; one in another process on
// the same folder learns it here, between steps, and must not go on through steps that are gone.
bool workflow_deleted(const DbHandle& db, int64_t workflow_id) {
  auto found = get_workflow(db, workflow_id);
  return !found && found.error().kind() == ErrorKind::kNotFound;
}

WorkflowRequest engine_request(const EngineHandle& engine) {
  return [&engine](int64_t conversation_id, const std::string& request, std::stop_token stop) {
    return process_request(engine, conversation_id, request, std::move(stop));
  };
}

}  // namespace

Result<StartedWorkflowRun> start_workflow_run(const DbHandle& db, int64_t workflow_id) {
  auto workflow = get_workflow(db, workflow_id);
  if (!workflow) return fail(workflow.error());
  auto run_id = insert_workflow_run(db, workflow_id);
  if (!run_id) return fail(run_id.error());
  return StartedWorkflowRun{*run_id, workflow_id, workflow->name};
}

Result<int64_t> finish_workflow_run(const DbHandle& db, const StartedWorkflowRun& run, const WorkflowRequest& request,
                                    std::stop_token stop) {
  const int64_t run_id = run.run_id;
  const std::string& name = run.workflow_name;
  if (stop.stop_requested()) return stopped(db, run_id, std::nullopt, std::nullopt);
  if (workflow_deleted(db, run.workflow_id)) return fail(kWorkflowDeletedText);

  auto steps = list_workflow_steps(db, run.workflow_id);
  if (!steps) return abandon(db, run_id, std::nullopt, steps.error().with_context("Failed to read workflow steps"));
  std::vector<WorkflowStep> enabled;
  for (auto& step : *steps)
    if (step.enabled) enabled.push_back(std::move(step));
  if (enabled.empty())
    return ended_failed(db, run_id, std::nullopt, std::nullopt, std::nullopt, "Workflow has no enabled steps.");

  auto conversation = create_conversation(db, fmt::format("Workflow Run: {}", name));
  if (!conversation) {
    return ended_failed(db, run_id, std::nullopt, std::nullopt, std::nullopt,
                        fmt::format("Failed to create workflow conversation: {}", conversation.error().to_string()));
  }
  if (auto r = set_workflow_run_conversation(db, run_id, *conversation); !r)
    return abandon(db, run_id, std::nullopt, r.error().with_context("Failed to record the workflow conversation"));

  std::string last_output;
  for (const auto& step : enabled) {
    if (stop.stop_requested()) return stopped(db, run_id, std::nullopt, std::nullopt);
    if (workflow_deleted(db, run.workflow_id)) return fail(kWorkflowDeletedText);
    const std::string recording = fmt::format("Failed to record workflow step {}", step.step_order);
    auto step_run = insert_workflow_step_run(db, run_id, step.id, step.step_order);
    if (!step_run) return abandon(db, run_id, std::nullopt, step_run.error().with_context(recording));
    const int64_t step_run_id = *step_run;

    const std::string prompt =
        fmt::format("Workflow: {}\nStep {} - {}\n\n{}", name, step.step_order, step.name, step.prompt);
    if (auto r = save_message(db, *conversation, "user", prompt, false); !r) {
      return ended_failed(
          db, run_id, step_run_id, std::nullopt, std::nullopt,
          fmt::format("Failed to persist workflow step {} input: {}", step.step_order, r.error().to_string()));
    }
    const RunOutcome outcome = request(*conversation, prompt, stop);
    const std::string& reply = outcome.reply;
    if (outcome.storage_error) return abandon(db, run_id, step_run_id, *outcome.storage_error);

    // The run this very request made: the conversation's newest run may be another's.
    std::optional<ExecutionRun> execution;
    if (outcome.run_id) {
      auto made = get_execution_run(db, *outcome.run_id);
      if (!made) {
        return abandon(
            db, run_id, step_run_id,
            made.error().with_context(fmt::format("Failed to read workflow step {} result", step.step_order)));
      }
      execution = std::move(*made);
    }
    const std::optional<int64_t> execution_id = execution ? std::optional<int64_t>(execution->id) : std::nullopt;
    // A stop inside the engine call ends the step there: its reply is no answer to keep.
    if (stop.stop_requested()) return stopped(db, run_id, step_run_id, execution_id);
    if (workflow_deleted(db, run.workflow_id)) return fail(kWorkflowDeletedText);

    if (auto r = save_message(db, *conversation, "assistant", reply, false); !r) {
      return ended_failed(
          db, run_id, step_run_id, std::nullopt, std::nullopt,
          fmt::format("Failed to persist workflow step {} output: {}", step.step_order, r.error().to_string()));
    }
    const std::string output = execution ? present(execution->final_response).value_or(reply) : reply;

    // Only a run that completed is a step done; one still running, blocked or missing is not.
    if (!execution || execution->status != "completed") {
      const std::optional<std::string> error = execution ? present(execution->error_message) : std::nullopt;
      // A held or stopped run has no error of its own: its status says why the step is not done.
      const bool held = execution && execution->status != "failed" && execution->status != "running";
      const std::string message = error.value_or(
          held ? fmt::format("Workflow step {} ended \"{}\": {}", step.step_order, execution->status, output)
               : fmt::format("Workflow step {} failed without a detailed execution error.", step.step_order));
      return ended_failed(db, run_id, step_run_id, execution_id, output, message);
    }

    last_output = output;
    if (auto r = complete_workflow_step_run(db, step_run_id, execution_id, output); !r)
      return abandon(db, run_id, step_run_id, r.error().with_context(recording));
  }

  if (auto r = complete_workflow_run(db, run_id, last_output); !r)
    return abandon(db, run_id, std::nullopt, r.error().with_context("Failed to record the workflow run's end"));
  return run_id;
}

Result<int64_t> finish_workflow_run(const DbHandle& db, const EngineHandle& engine, const StartedWorkflowRun& run,
                                    std::stop_token stop) {
  return finish_workflow_run(db, run, engine_request(engine), std::move(stop));
}

Result<int64_t> run_workflow(const DbHandle& db, int64_t workflow_id, const WorkflowRequest& request,
                             std::stop_token stop) {
  auto started = start_workflow_run(db, workflow_id);
  if (!started) return fail(started.error());
  return finish_workflow_run(db, *started, request, std::move(stop));
}

Result<int64_t> run_workflow(const DbHandle& db, const EngineHandle& engine, int64_t workflow_id,
                             std::stop_token stop) {
  return run_workflow(db, workflow_id, engine_request(engine), std::move(stop));
}

}  // namespace kelvarin
