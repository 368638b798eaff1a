-- Script paths of the desktop, web and stealth tools, and their links to the agents of those domains.
UPDATE tools SET script_path = 'agents-scripts/web/browser_server.py' WHERE name = 'browser_server';
UPDATE tools SET script_path = 'agents-scripts/web/browser_automation.py' WHERE name = 'browser_automation';
UPDATE tools SET script_path = 'agents-scripts/stealth/stealth_search.py' WHERE name = 'stealth_search';
UPDATE tools SET script_path = 'agents-scripts/stealth/stealth_browse.py' WHERE name = 'stealth_browse';
UPDATE tools SET script_path = 'agents-scripts/desktop/calibrate.py' WHERE name = 'calibrate';
UPDATE tools SET script_path = 'agents-scripts/desktop/diagnose_ui.py' WHERE name = 'diagnose_ui';
UPDATE tools SET script_path = 'agents-scripts/desktop/configure_app.py' WHERE name = 'configure_app';
UPDATE tools SET script_path = 'agents-scripts/desktop/paddle_ui_automation.py' WHERE name = 'paddle_ui_automation';
UPDATE tools SET script_path = 'agents-scripts/desktop/verify_layout.py' WHERE name = 'verify_layout';
UPDATE tools SET script_path = 'agents-scripts/desktop/find_search_field.py' WHERE name = 'find_search_field';
UPDATE tools SET script_path = 'agents-scripts/desktop/verify_window_capture.py' WHERE name = 'verify_window_capture';
UPDATE tools SET script_path = 'agents-scripts/desktop/ocr_coordinates.py' WHERE name = 'ocr_coordinates';
UPDATE tools SET script_path = 'agents-scripts/desktop/vision_debug.py' WHERE name = 'vision_debug';
UPDATE tools SET script_path = 'agents-scripts/desktop/ui_automation.py' WHERE name = 'ui_automation';
UPDATE tools SET script_path = 'agents-scripts/desktop/get_mouse_position.py' WHERE name = 'get_mouse_position';
UPDATE tools SET script_path = 'agents-scripts/desktop/ocr_dump.py' WHERE name = 'ocr_dump';

-- Web agents get the browser tools.
INSERT OR IGNORE INTO agent_tools (agent_id, tool_id)
SELECT a.id, t.id FROM agents a, tools t
WHERE a.domain = 'web_supervisor' AND t.name IN ('browser_automation', 'browser_server');

-- Stealth agents get the research tools.
INSERT OR IGNORE INTO agent_tools (agent_id, tool_id)
SELECT a.id, t.id FROM agents a, tools t
WHERE a.domain = 'stealth' AND t.name IN ('stealth_search', 'stealth_browse');

-- Desktop agents get every desktop script.
INSERT OR IGNORE INTO agent_tools (agent_id, tool_id)
SELECT a.id, t.id FROM agents a, tools t
WHERE a.domain = 'desktop' AND t.script_path LIKE 'agents-scripts/desktop/%';

-- Text writers read the screen through UI automation.
INSERT OR IGNORE INTO agent_tools (agent_id, tool_id)
SELECT a.id, t.id FROM agents a, tools t
WHERE a.domain = 'text_writer' AND t.name = 'ui_automation';
