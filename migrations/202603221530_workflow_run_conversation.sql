-- The conversation a workflow run writes into (no foreign key: runs outlive their conversation).
ALTER TABLE workflow_runs ADD COLUMN conversation_id BIGINT;
