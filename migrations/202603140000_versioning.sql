-- Saved versions of agents and tools.
CREATE TABLE IF NOT EXISTS versions (
    id BIGINT PRIMARY KEY,
    entity_type TEXT NOT NULL, -- 'agent' or 'tool'
    entity_id BIGINT NOT NULL,
    version_tag TEXT NOT NULL,
    content TEXT NOT NULL, -- JSON for agents, source code for tools
    changelog TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_versions_entity ON versions(entity_type, entity_id);
