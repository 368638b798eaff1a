-- The process that runs a run or carries a work item's "Run Now": its id in kelvarin.db-owners,
-- where that process holds a lock for as long as it lives. A start-up ends only the runs whose
-- owner no longer holds its lock; NULL (rows written before owners were kept) reads as gone.
ALTER TABLE execution_runs ADD COLUMN run_owner INTEGER;
ALTER TABLE workflow_runs ADD COLUMN run_owner INTEGER;
ALTER TABLE work_items ADD COLUMN run_owner INTEGER;
