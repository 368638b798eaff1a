/*
 * Runs a workflow as a chain of prompts sent through one conversation. It loads the workflow and
 * its steps, writes a "running" run row, then for each enabled step writes a step row, saves the
 * prompt, sends the request, saves the reply and closes the step row. The run row comes before the
 * conversation and the steps so that later failures have a place to be recorded. A recorded
 * failure still yields the run id, so callers must read the run's status to learn how it ended.
 * The request function is a parameter, which lets a caller replace the engine.
 */
#include "backend/workflow_runner.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "backend/conversations.h"
#include "backend/execution.h"
#include "backend/query.h"
#include "backend/workflows.h"
#include "engine/system/process_request.h"
#include "records/rows.h"
#include "support/text.h"

namespace kelvarin {

using backend::opt;

namespace {

// Leaves `output` and `execution_run_id` as they are, unlike the failure update inside the step
// loop, because a step that ends this way has no execution result read for it.
constexpr const char* kFailStepRun =
    "UPDATE workflow_step_runs\n                 SET status = 'failed', error_message = ?, finished_at = "
    "CURRENT_TIMESTAMP\n                 WHERE id = ?";

// Ends the run as failed with `message`; the run id, or the error of that write.
Result<int64_t> fail_run(const DbHandle& db, int64_t run_id, const std::string& message) {
  if (auto r = fail_workflow_run(db, run_id, message); !r) return fail(r.error());
  // The id is a success value here: the failure was stored, so only a failed write counts as an
  // error.
  return run_id;
}

// A step whose prompt or reply could not be stored: the step run and the run fail with `message`.
Result<int64_t> fail_unstored_step(const DbHandle& db, int64_t run_id, int64_t step_run_id,
                                   const std::string& message) {
  if (auto r = backend::execute(db, kFailStepRun, {message, step_run_id}); !r) return fail(r.error());
  return fail_run(db, run_id, message);
}

// Turns both an absent text and a blank one into nullopt, so that `value_or` at the call sites
// falls back to the reply or to the generic message instead of storing an empty-looking value.
std::optional<std::string> present(const std::optional<std::string>& text) {
  if (text && !text::is_blank(*text)) return text;
  return std::nullopt;
}

}  // namespace

// Capturing `engine` by reference is enough, because the function object is used only while the
// other overload runs and is not kept afterwards.
Result<int64_t> run_workflow(const DbHandle& db, const EngineHandle& engine, int64_t workflow_id) {
  return run_workflow(db, workflow_id, [&engine](int64_t conversation_id, const std::string& request) {
    return process_request(engine, conversation_id, request);
  });
}

Result<int64_t> run_workflow(const DbHandle& db, int64_t workflow_id, const WorkflowRequest& request) {
  auto workflow = backend::query_optional(db,
                                          "SELECT id, name, description, trigger_type, trigger_config, status, "
                                          "created_at, updated_at\n         FROM workflows\n         WHERE id = ?",
                                          {workflow_id}, read_workflow_row);
  if (!workflow) return fail(workflow.error());
  // The outer result reports a failed query and the inner optional a query that found no row; both
  // end the call before any run row exists.
  if (!*workflow) return fail(backend::kNoRows);
  // Refers into `workflow`, which must therefore stay alive and unmoved until the last step's
  // prompt is built.
  const std::string& name = (*workflow)->name;

  auto steps = list_workflow_steps(db, workflow_id);
  if (!steps) return fail(steps.error());
  // Disabled steps get neither a request nor a step row, and the others keep their stored numbers:
  // with steps 1, 2 (disabled) and 3, the prompts say "Step 1" and "Step 3".
  std::vector<WorkflowStep> enabled;
  for (auto& step : *steps)
    if (step.enabled) enabled.push_back(std::move(step));

  const int64_t run_id = next_id(db);
  if (auto r = backend::execute(db, "INSERT INTO workflow_runs (id, workflow_id, status) VALUES (?, ?, 'running')",
                                {run_id, workflow_id});
      !r)
    return fail(r.error());
  // Checked after the insert, so an attempt to run an empty workflow still shows up in the run
  // list with its reason.
  if (enabled.empty()) return fail_run(db, run_id, "Workflow has no enabled steps.");

  auto conversation = create_conversation(db, fmt::format("Workflow Run: {}", name));
  if (!conversation)
    return fail_run(db, run_id, fmt::format("Failed to create workflow conversation: {}", conversation.error().to_string()));
  if (auto r = backend::execute(db, "UPDATE workflow_runs SET conversation_id = ? WHERE id = ?", {*conversation, run_id});
      !r)
    return fail(r.error());

  // Overwritten by each completed step, so the run's summary ends up as the output of the last
  // one.
  std::string last_output;
  for (const auto& step : enabled) {
    // The step row is written before the request, with no execution run, since the id of that run
    // is known only once the request returns.
    const int64_t step_run_id = next_id(db);
    if (auto r = backend::execute(db,
                                  "INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, "
                                  "execution_run_id, step_order, status)\n             VALUES (?, ?, ?, ?, ?, 'running')",
                                  {step_run_id, run_id, step.id, db::Null{}, step.step_order});
        !r)
      return fail(r.error());

    // The same text is stored as the user message and sent as the request. For workflow "Digest",
    // step 2 named "Sort", it starts with "Workflow: Digest", then "Step 2 - Sort", a blank line
    // and the step's own prompt.
    const std::string prompt = fmt::format("Workflow: {}\nStep {} - {}\n\n{}", name, step.step_order, step.name, step.prompt);
    if (auto r = save_message(db, *conversation, "user", prompt, false); !r) {
      return fail_unstored_step(
          db, run_id, step_run_id,
          fmt::format("Failed to persist workflow step {} input: {}", step.step_order, r.error().to_string()));
    }
    // Blocks until the reply is there; steps run strictly one after another, all with the same
    // conversation id.
    const RunOutcome outcome = request(*conversation, prompt);
    const std::string& reply = outcome.reply;
    if (auto r = save_message(db, *conversation, "assistant", reply, false); !r) {
      return fail_unstored_step(
          db, run_id, step_run_id,
          fmt::format("Failed to persist workflow step {} output: {}", step.step_order, r.error().to_string()));
    }

    // The run this very request made: the newest run of the conversation may be another's.
    std::optional<ExecutionRun> execution;
    // Without a run id there is no execution to consult: the step then counts as completed, with
    // the raw reply as its output and no execution linked.
    if (outcome.run_id) {
      auto made = get_execution_run(db, *outcome.run_id);
      if (!made) return fail(made.error());
      execution = std::move(*made);
    }
    const std::string status = execution ? execution->status : "completed";
    const std::optional<int64_t> execution_id = execution ? std::optional<int64_t>(execution->id) : std::nullopt;
    const std::optional<std::string> error = execution ? present(execution->error_message) : std::nullopt;
    // The recorded final response wins over the reply unless it is blank. The conversation holds
    // the reply in either case, so a step's output and its assistant message can differ.
    const std::string output = execution ? present(execution->final_response).value_or(reply) : reply;

    // Only the exact status "failed" stops the workflow. The steps after it are not started and
    // get no step row, and the step's message also becomes the run's.
    if (status == "failed") {
      const std::string message = error.value_or(
          fmt::format("Workflow step {} failed without a detailed execution error.", step.step_order));
      if (auto r = backend::execute(db,
                                    "UPDATE workflow_step_runs\n                 SET execution_run_id = ?, status = "
                                    "'failed', output = ?, error_message = ?, finished_at = CURRENT_TIMESTAMP\n"
                                    "                 WHERE id = ?",
                                    {opt(execution_id), output, message, step_run_id});
          !r)
        return fail(r.error());
      return fail_run(db, run_id, message);
    }

    last_output = output;
    if (auto r = backend::execute(db,
                                  "UPDATE workflow_step_runs\n             SET execution_run_id = ?, status = 'completed', "
                                  "output = ?, error_message = NULL, finished_at = CURRENT_TIMESTAMP\n             "
                                  "WHERE id = ?",
                                  {opt(execution_id), output, step_run_id});
        !r)
      return fail(r.error());
  }

  // Reached only when every enabled step completed; at least one did, as an empty list returned
  // earlier.
  if (auto r = backend::execute(
          db, "UPDATE workflow_runs SET status = 'completed', summary = ?, finished_at = CURRENT_TIMESTAMP WHERE id = ?",
          {last_output, run_id});
      !r)
    return fail(r.error());
  return run_id;
}

}  // namespace kelvarin
