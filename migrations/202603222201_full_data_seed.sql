-- The seeded configuration of a new database. Values are given without column lists, in the
-- column order the tables have at this version.
PRAGMA foreign_keys = OFF;

-- settings
INSERT INTO settings VALUES (7438649930744467456, 'title_generator_model', 'qwen2.5:7b-instruct', '2026-03-14 13:11:34');
INSERT INTO settings VALUES (7438649930744467457, 'default_chat_model', 'qwen2.5:7b-instruct', '2026-03-14 13:12:12');
INSERT INTO settings VALUES (1721827364581, 'max_iterations', '10', '2026-03-18 06:50:35');
INSERT INTO settings VALUES (1721827364582, 'tool_timeout_ms', '45000', '2026-03-22 17:30:41');
INSERT INTO settings VALUES (1721827364583, 'model_timeout_ms', '90000', '2026-03-22 17:30:41');

PRAGMA foreign_keys = ON;
