-- The execution run behind each step run, and when the step finished.
ALTER TABLE workflow_step_runs ADD COLUMN execution_run_id BIGINT;
ALTER TABLE workflow_step_runs ADD COLUMN finished_at DATETIME;
