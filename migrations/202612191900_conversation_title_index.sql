-- The command line finds its own conversation by its title, the most recently updated first: an
-- index in that order answers it with one lookup, however many conversations there are.
CREATE INDEX IF NOT EXISTS idx_conversations_title_updated ON conversations(title, updated_at DESC, id DESC);
