#include "server/api/workflows_api.h"

#include <memory>

#include "backend/workflow_runs.h"
#include "engine/workflows/workflow_runner.h"

namespace kelvarin::server {

namespace {

// Ends the run "failed" unless the job carried it to its end: a job cancelled while it waited is
// dropped without running, and its run must not read "running" for ever.
struct RunEnd {
  std::shared_ptr<const DbHandle> db;
  int64_t run_id = 0;
  bool reached = false;
  ~RunEnd() {
    if (!reached) (void)fail_workflow_run(*db, run_id, kWorkflowStoppedText);
  }
};

}  // namespace

// {workflow_id} -> {job_id, run_id}: the run row exists before the answer, the steps run in the job.
ApiResult handle_run_workflow(ApiContext& ctx, const ApiArgs& args) {
  auto workflow_id = args.id("workflow_id");
  if (!workflow_id) return tl::unexpected(workflow_id.error());
  std::shared_ptr<const GlobalState> state = ctx.state;
  auto started = start_workflow_run(*state->db, *workflow_id);
  if (!started) return api_fail(started.error());

  const Json run_id = id_to_json(started->run_id);
  auto end = std::make_shared<RunEnd>();
  end->db = state->db;
  end->run_id = started->run_id;
  JobSpec spec{"run_workflow", "workflow:" + std::to_string(*workflow_id), Json{{"run_id", run_id}}};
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
