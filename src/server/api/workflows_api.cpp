#include "server/api/workflows_api.h"

#include <memory>

#include "backend/parent_records.h"
#include "backend/execution.h"
#include "backend/workflow_runs.h"
#include "backend/workflows.h"
#include "engine/workflows/workflow_runner.h"
#include "server/api/api_read.h"
#include "server/api/record_json.h"
#include "support/log_failure.h"

namespace kelvarin::server {

namespace {

// Ends the run "failed" unless the job carried it to its end: a job cancelled while it waited is
// dropped without running, and its run must not read "running" for ever.
struct RunEnd {
  std::shared_ptr<const DbHandle> db;
  int64_t run_id = 0;
  bool reached = false;
  ~RunEnd() {
    if (!reached)
      log::if_failed("the dropped workflow run could not be marked failed",
                     fail_workflow_run(*db, run_id, kWorkflowStoppedText));
  }
};

std::string workflow_job_key(int64_t workflow_id) { return "workflow:" + std::to_string(workflow_id); }

ApiResult done(const Result<void>& r, const char* key) {
  if (!r) return api_fail(r.error());
  return Json{{key, true}};
}

}  // namespace

ApiResult handle_list_workflows(ApiContext& ctx, const ApiArgs&) { return api_rows(list_workflows(*ctx.state->db)); }

// {} -> {workflow_id}: "New Workflow", a draft started by hand.
ApiResult handle_create_workflow(ApiContext& ctx, const ApiArgs&) {
  auto id = create_workflow(*ctx.state->db, "New Workflow", "New workflow", std::nullopt);
  if (!id) return api_fail(id.error());
  return Json{{"workflow_id", id_to_json(*id)}};
}

// The whole editable record; an absent description or trigger configuration is stored as NULL.
ApiResult handle_update_workflow(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_id"));
  KELVARIN_READ(name, shown_name(args, "name", "workflow"));
  KELVARIN_READ(description, args.optional_string("description"));
  KELVARIN_READ(trigger_type, args.string("trigger_type"));
  KELVARIN_READ(trigger_config, args.optional_string("trigger_config"));
  KELVARIN_READ(status, args.string("status"));
  return done(update_workflow(*ctx.state->db, *id, *name, *description, *trigger_type, *trigger_config, *status),
              "updated");
}

ApiResult handle_delete_workflow(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_id"));
  // Its run stops first: it must not go on through the steps of a workflow that is gone.
  ctx.jobs.stop_jobs("run_workflow", workflow_job_key(*id));
  return done(delete_workflow(*ctx.state->db, *id), "deleted");
}

ApiResult handle_list_workflow_steps(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_id"));
  if (auto known = require_record(*ctx.state->db, ParentKind::kWorkflow, *id); !known) return api_fail(known.error());
  return api_rows(list_workflow_steps(*ctx.state->db, *id));
}

// {workflow_id} -> {step_id}: appended after the highest number, in one transaction.
ApiResult handle_add_workflow_step(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_id"));
  auto step = add_workflow_step(*ctx.state->db, *id);
  if (!step) return api_fail(step.error());
  return Json{{"step_id", id_to_json(*step)}};
}

// The whole editable step; the order is 1 or more (the page raises lower numbers to 1).
ApiResult handle_update_workflow_step(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("step_id"));
  KELVARIN_READ(workflow_id, args.id("workflow_id"));
  KELVARIN_READ(order, args.integer("step_order", 1));
  KELVARIN_READ(name, args.string("name"));
  KELVARIN_READ(prompt, args.string("prompt"));
  KELVARIN_READ(enabled, args.boolean("enabled"));
  return done(update_workflow_step(*ctx.state->db, *id, *workflow_id, *order, *name, *prompt, *enabled), "updated");
}

// Deletes the step and numbers the rest 1..n in one transaction; past runs keep its results.
ApiResult handle_delete_workflow_step(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("step_id"));
  return done(delete_workflow_step(*ctx.state->db, *id), "deleted");
}

ApiResult handle_list_workflow_runs(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_id"));
  KELVARIN_READ(limit, args.integer("limit", 1, 100));
  return api_rows(list_workflow_runs(*ctx.state->db, *id, *limit));
}

ApiResult handle_list_workflow_step_runs(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_run_id"));
  return api_rows(list_workflow_step_runs(*ctx.state->db, *id));
}

ApiResult handle_list_workflow_execution_runs(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(id, args.id("workflow_run_id"));
  KELVARIN_READ(limit, args.integer("limit", 1, 100));
  return api_rows(list_workflow_execution_runs(*ctx.state->db, *id, *limit));
}

// {workflow_id} -> {job_id, run_id}: the run row exists before the answer, the steps run in the job.
ApiResult handle_run_workflow(ApiContext& ctx, const ApiArgs& args) {
  KELVARIN_READ(workflow_id, args.id("workflow_id"));
  std::shared_ptr<const GlobalState> state = ctx.state;
  auto started = start_workflow_run(*state->db, *workflow_id);
  if (!started) return api_fail(started.error());

  const Json run_id = id_to_json(started->run_id);
  auto end = std::make_shared<RunEnd>();
  end->db = state->db;
  end->run_id = started->run_id;
  JobSpec spec{"run_workflow", workflow_job_key(*workflow_id), Json{{"run_id", run_id}}};
  const std::string job_id =
      ctx.jobs.start(std::move(spec), [state, run = *started, end](JobControl& job) -> Result<Json> {
        end->reached = true;
        auto finished = finish_workflow_run(*state->db, *state->engine, run, job.stop);
        if (!finished) return fail(finished.error());
        return Json{{"run_id", id_to_json(*finished)}};
      });
  return Json{{"job_id", job_id}, {"run_id", run_id}};
}

}  // namespace kelvarin::server
