-- The side list reads every conversation, newest first: an index that also holds the columns it
-- shows answers it without a lookup into the table for each row.
CREATE INDEX IF NOT EXISTS idx_conversations_side_list ON conversations(updated_at DESC, id DESC, title, created_at);
DROP INDEX IF EXISTS idx_conversations_updated;
