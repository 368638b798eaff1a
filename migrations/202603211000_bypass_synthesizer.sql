-- When 1, the orchestrator returns this supervisor's result directly and skips the synthesizer model.
ALTER TABLE supervisors ADD COLUMN bypass_synthesizer BOOLEAN NOT NULL DEFAULT 0;

UPDATE supervisors SET bypass_synthesizer = 1 WHERE domain = 'chat';
