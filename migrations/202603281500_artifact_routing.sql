-- Fast-path phrases for requests that carry selected artifacts, and the texts that steer them.
ALTER TABLE supervisors ADD COLUMN artifact_fast_path_keywords TEXT;

UPDATE supervisors
SET artifact_fast_path_keywords = 'explain,summarize,analyze,read,describe,what is this,tell me about,review,interpret,break down,walk me through'
WHERE domain = 'chat';

INSERT INTO settings (id, key, value)
VALUES (abs(random()), 'artifact_routing_hint', '[ARTIFACTS ATTACHED] The user has selected local file artifacts as context for this request. Route to ''chat'' or ''vision'' domain so the agent can answer from the attached content. Do NOT route to ''stealth'' (search) unless the user explicitly asks to search the web. The attached artifacts contain the information needed to answer.')
ON CONFLICT(key) DO NOTHING;

INSERT INTO settings (id, key, value)
VALUES (abs(random()), 'artifact_context_header', 'ATTACHED ARTIFACTS (the user explicitly selected these as context — use them to answer):')
ON CONFLICT(key) DO NOTHING;
