-- Deleting a conversation asks, for each file its rows named, whether any other row still names it;
-- the start-up checks look for runs left running by status. Without these indexes both read every row.
CREATE INDEX IF NOT EXISTS idx_attachments_file_path ON attachments(file_path);
CREATE INDEX IF NOT EXISTS idx_artifacts_file_path ON artifacts(file_path) WHERE file_path IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_execution_runs_status ON execution_runs(status);
CREATE INDEX IF NOT EXISTS idx_workflow_runs_status ON workflow_runs(status);
CREATE INDEX IF NOT EXISTS idx_workflow_step_runs_status ON workflow_step_runs(status);
CREATE INDEX IF NOT EXISTS idx_work_items_status ON work_items(status);
