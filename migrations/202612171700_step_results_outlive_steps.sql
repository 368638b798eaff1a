-- A step's recorded results belong to the run: deleting the step from its workflow must not take
-- the outputs of past runs with it. The step id stays as a plain reference (the step may be gone);
-- the results still go with their run.
CREATE TABLE workflow_step_runs_kept (
    id BIGINT PRIMARY KEY,
    workflow_run_id BIGINT NOT NULL,
    workflow_step_id BIGINT NOT NULL,
    step_order INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'running',
    output TEXT,
    error_message TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    execution_run_id BIGINT,
    finished_at DATETIME,
    FOREIGN KEY (workflow_run_id) REFERENCES workflow_runs(id) ON DELETE CASCADE
);
INSERT INTO workflow_step_runs_kept
    (id, workflow_run_id, workflow_step_id, step_order, status, output, error_message, created_at, execution_run_id,
     finished_at)
    SELECT id, workflow_run_id, workflow_step_id, step_order, status, output, error_message, created_at,
           execution_run_id, finished_at
    FROM workflow_step_runs;
DROP TABLE workflow_step_runs;
ALTER TABLE workflow_step_runs_kept RENAME TO workflow_step_runs;
CREATE INDEX IF NOT EXISTS idx_workflow_step_runs_run_order ON workflow_step_runs(workflow_run_id, step_order ASC);
CREATE INDEX IF NOT EXISTS idx_workflow_step_runs_run_order_id ON workflow_step_runs(workflow_run_id, step_order ASC, id ASC);
