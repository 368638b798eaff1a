-- The pages poll these reads every few seconds: each filter and sort order gets an index that
-- answers it without a scan or a sort, so a read costs the same at a million rows as at a thousand.
CREATE INDEX IF NOT EXISTS idx_messages_conversation_created ON messages(conversation_id, created_at ASC, id ASC);
CREATE INDEX IF NOT EXISTS idx_attachments_message ON attachments(message_id, id);
CREATE INDEX IF NOT EXISTS idx_conversations_updated ON conversations(updated_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_execution_runs_conversation_started ON execution_runs(conversation_id, started_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_execution_events_run_sequence_id ON execution_events(run_id, sequence ASC, created_at ASC, id ASC);
CREATE INDEX IF NOT EXISTS idx_artifacts_conversation_created_id ON artifacts(conversation_id, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_artifacts_run_created_id ON artifacts(execution_run_id, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_work_items_conversation_updated_id ON work_items(conversation_id, updated_at DESC, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_workflows_updated ON workflows(updated_at DESC, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_workflow_runs_workflow_created_id ON workflow_runs(workflow_id, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_workflow_step_runs_run_order_id ON workflow_step_runs(workflow_run_id, step_order ASC, id ASC);
CREATE INDEX IF NOT EXISTS idx_workflow_steps_workflow_order_id ON workflow_steps(workflow_id, step_order ASC, created_at ASC, id ASC);
