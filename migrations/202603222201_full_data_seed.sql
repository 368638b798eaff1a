-- The seeded configuration of a new database. Rows are given without column lists, in the
-- column order that the tables have at this version; texts come from the files under seed/.
-- (The pragmas are no-ops inside the migration's transaction: the order of the inserts keeps
-- every reference valid.)
PRAGMA foreign_keys = OFF;

-- settings: id, key, value, updated_at
INSERT INTO settings VALUES (7438649930744467456, 'title_generator_model', 'qwen2.5:7b-instruct', '2026-03-14 13:11:34');
INSERT INTO settings VALUES (7438649930744467457, 'default_chat_model', 'qwen2.5:7b-instruct', '2026-03-14 13:12:12');
INSERT INTO settings VALUES (1721827364581, 'max_iterations', '10', '2026-03-18 06:50:35');
INSERT INTO settings VALUES (1721827364582, 'tool_timeout_ms', '45000', '2026-03-22 17:30:41');
INSERT INTO settings VALUES (1721827364583, 'model_timeout_ms', '90000', '2026-03-22 17:30:41');

-- agents: id, name, description, instructions, model, domain, version, creator_id, created_at, updated_at, code
INSERT INTO agents VALUES (7438474706661019648, 'Stealth Agent', 'Methodology-First Research Specialist for deep background research.', {{text:seed/prompts/agents/stealth_agent.txt}}, 'qwen2.5:7b-instruct', 'stealth', '1.0.0', NULL, '2026-03-14 10:02:11', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438474706661019649, 'Web Agent', 'Interactive browser agent for visible UI actions.', {{text:seed/prompts/agents/web_agent.txt}}, 'qwen2.5:7b-instruct', 'web_supervisor', '1.2.4', NULL, '2026-03-14 10:02:11', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438474706665213952, 'Master Orchestrator', 'Primary system planner', {{text:seed/prompts/agents/master_orchestrator.txt}}, 'qwen2.5:7b-instruct', 'orchestrator', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438474706665213954, 'Chat Assistant', 'General chat and help', {{text:seed/prompts/agents/chat_assistant.v1.txt}}, 'qwen3:latest', 'chat', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438474706665213955, 'Vision Assistant', 'Image analysis specialist', {{text:seed/prompts/agents/vision_assistant.txt}}, 'qwen3-vl:2b', 'vision', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438649930757050370, 'Text Writer', 'Reads screen content and writes text files', {{text:seed/prompts/agents/text_writer.txt}}, 'qwen2.5:7b-instruct', 'text_writer', '1.0.0', NULL, '2026-03-14 21:38:27', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438649930757050371, 'Kelvarin', 'High-precision verification agent for UI automation', {{text:seed/prompts/agents/kelvarin.txt}}, 'qwen2.5:7b-instruct', 'kelvarin', '1.0.0', NULL, '2026-03-14 21:38:27', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438900000000000001, 'Quaverly Agent', 'Native execution agent for Quaverly music player', {{text:seed/prompts/agents/quaverly_agent.txt}}, 'llama3:latest', 'quaverly', '1.0.0', NULL, '2026-03-15 14:20:00', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7439134615694086144, 'New Agent', 'A new custom agent', '', 'qwen2.5:7b-instruct', 'core', '1.0.0', 0, '2026-03-16 09:12:48', '2026-03-16 09:12:48', '');
INSERT INTO agents VALUES (7439135332081209344, 'Synthesizer', 'Synthesizes research findings into clean user-friendly responses', {{text:seed/prompts/agents/synthesizer.v1.txt}}, 'qwen2.5:7b-instruct', 'synthesizer', '1.0.0', NULL, '2026-03-16 09:15:39', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7439380445306949632, 'Grounding Agent', 'UI verification and state grounding assistant', {{text:seed/prompts/agents/grounding_agent.txt}}, 'qwen2.5:7b-instruct', 'grounding', '1.0.0', NULL, '2026-03-17 01:29:38', '2026-03-22 18:40:05', NULL);
INSERT INTO agents VALUES (7438649930752856068, 'Desktop Supervisor', 'Controls native desktop applications', {{text:seed/prompts/agents/desktop_supervisor.txt}}, 'qwen2.5:7b-instruct', 'desktop', '1.0.0', NULL, '2026-03-14 21:38:26', '2026-03-22 18:40:05', NULL);

-- tools: id, name, description, code, language, version, creator_id, created_at, updated_at, script_path, required_intent, safety_level
INSERT INTO tools VALUES (7438474706681991168, 'browser_server', 'browser_server tool for web domain', {{text:seed/scripts/web/browser_server.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-14 10:02:12', 'agents-scripts/web/browser_server.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706690379776, 'browser_automation', 'browser_automation tool for web domain', {{text:seed/scripts/web/browser_automation.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-14 10:02:12', 'agents-scripts/web/browser_automation.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706690379777, 'stealth_search', 'stealth_search: Accept a raw search query string as input. Return search results with URLs and snippets.', {{text:seed/scripts/stealth/stealth_search.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-14 10:02:12', 'agents-scripts/stealth/stealth_search.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706690379778, 'stealth_browse', 'stealth_browse: Accept a raw URL string as input (e.g. "https://www.wikipedia.org"). Fetch and return cleaned text content.', {{text:seed/scripts/stealth/stealth_browse_text_only.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:12', '2026-03-14 10:02:12', 'agents-scripts/stealth/stealth_browse.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574080, 'calibrate', 'calibrate tool for desktop domain', {{text:seed/scripts/desktop/calibrate.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/calibrate.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574081, 'diagnose_ui', 'diagnose_ui tool for desktop domain', {{text:seed/scripts/desktop/diagnose_ui.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/diagnose_ui.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574082, 'configure_app', 'configure_app tool for desktop domain', {{text:seed/scripts/desktop/configure_app.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/configure_app.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574083, 'paddle_ui_automation', 'paddle_ui_automation tool for desktop domain', {{hex:seed/scripts/desktop/paddle_ui_automation.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-19 16:05:52', 'agents-scripts/desktop/paddle_ui_automation.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574084, 'verify_layout', 'verify_layout tool for desktop domain', {{text:seed/scripts/desktop/verify_layout.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/verify_layout.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574085, 'find_search_field', 'find_search_field tool for desktop domain', {{text:seed/scripts/desktop/find_search_field.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/find_search_field.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574086, 'verify_window_capture', 'verify_window_capture tool for desktop domain', {{text:seed/scripts/desktop/verify_window_capture.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/verify_window_capture.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574087, 'ocr_coordinates', 'ocr_coordinates tool for desktop domain', {{text:seed/scripts/desktop/ocr_coordinates.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/ocr_coordinates.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574088, 'vision_debug', 'vision_debug tool for desktop domain', {{text:seed/scripts/desktop/vision_debug.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-14 10:02:13', 'agents-scripts/desktop/vision_debug.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706694574089, 'ui_automation', 'ui_automation tool for desktop domain', {{text:seed/scripts/desktop/ui_automation.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:13', '2026-03-18 11:47:03', 'agents-scripts/desktop/ui_automation.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706707156992, 'get_mouse_position', 'get_mouse_position tool for desktop domain', {{text:seed/scripts/desktop/get_mouse_position.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:14', '2026-03-14 10:02:14', 'agents-scripts/desktop/get_mouse_position.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706707156993, 'ocr_dump', 'ocr_dump tool for desktop domain', {{text:seed/scripts/desktop/ocr_dump.py}}, 'python', '1.0.0', NULL, '2026-03-14 10:02:14', '2026-03-14 10:02:14', 'agents-scripts/desktop/ocr_dump.py', NULL, 'standard');
INSERT INTO tools VALUES (7438474706711351296, 'os_tool', 'Native system access', '// Native Implementation', 'native', '1.0.0', NULL, '2026-03-14 10:02:15', '2026-03-14 10:02:15', NULL, NULL, 'standard');
INSERT INTO tools VALUES (9223372036854775807, 'vision_analysis', 'Analyze images and perform OCR. Native implementation.', '// Native Implementation', 'native', '1.0.0', NULL, '2026-03-15 08:00:00', '2026-03-15 08:00:00', NULL, NULL, 'standard');
INSERT INTO tools VALUES (7438900000000000004, 'http_request', 'Perform HTTP GET/POST requests', {{text:seed/scripts/http_request.py}}, 'python', '1.0.0', NULL, '2026-03-15 14:20:00', '2026-03-15 14:20:00', 'http_request.py', NULL, 'standard');
INSERT INTO tools VALUES (7770000000000000002, 'app_launcher', 'Lightweight application launcher', {{text:seed/scripts/app_launcher.py}}, 'python', '1.0.0', NULL, '2026-03-17 19:44:21', '2026-03-17 19:44:21', 'app_launcher', NULL, 'standard');
INSERT INTO tools VALUES (1742000000000000, 'charting', 'Generate data visualizations. Use ONLY when explicitly asked for a "chart" or "graph", or for comparing 3 or more data points. NEVER use for simple facts, versions, or 2-item comparisons. Input must be a JSON object with fields: chart_type (bar/line/pie), title (string), labels (array of strings), data (array of floats). Example: {"chart_type": "line", "title": "Growth", "labels": ["2024", "2025", "2026"], "data": [1.6, 2.5, 3.0]}', '// Native Implementation', 'native', '1.0.0', NULL, '2026-03-19 10:30:00', '2026-03-19 10:30:00', NULL, 'chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped', 'standard');

-- supervisors: id, name, description, instructions, model, domain, version, created_at, updated_at, code, bypass_synthesizer
INSERT INTO supervisors VALUES (7438818720128045056, 'WebSupervisor', 'Browser automation supervisor', {{text:seed/prompts/supervisors/web.v1.txt}}, 'llama3:latest', 'web', '1.0.0', '2026-03-15 09:30:02', '2026-03-22 18:40:05', NULL, 0);
INSERT INTO supervisors VALUES (7438818720132239361, 'DesktopSupervisor', 'Desktop automation supervisor', {{text:seed/prompts/supervisors/desktop.v1.txt}}, 'llama3:latest', 'desktop', '1.0.0', '2026-03-15 09:30:03', '2026-03-22 18:40:05', NULL, 0);
INSERT INTO supervisors VALUES (7438818720144822272, 'StealthSupervisor', 'Background research supervisor', {{text:seed/prompts/supervisors/stealth.v1.txt}}, 'llama3:latest', 'stealth', '1.0.0', '2026-03-15 09:30:05', '2026-03-22 18:40:05', '', 0);
INSERT INTO supervisors VALUES (7438818720132239360, 'Office Supervisor', 'Executes LibreOffice document operations', {{text:seed/prompts/supervisors/office.txt}}, 'qwen2.5:7b-instruct', 'office', '1.0.0', '2026-03-15 09:30:03', '2026-03-22 18:40:05', NULL, 0);
INSERT INTO supervisors VALUES (7438818720132239362, 'App Supervisor', 'Executes desktop UI automation', {{text:seed/prompts/supervisors/app.txt}}, 'qwen2.5:7b-instruct', 'app', '1.0.0', '2026-03-15 09:30:03', '2026-03-22 18:40:05', NULL, 0);
INSERT INTO supervisors VALUES (7438818720132239363, 'Quaverly Supervisor', 'Executes Quaverly music player automation', {{text:seed/prompts/supervisors/quaverly.txt}}, 'qwen2.5:7b-instruct', 'quaverly', '1.0.0', '2026-03-15 09:30:03', '2026-03-22 18:40:05', NULL, 0);
INSERT INTO supervisors VALUES (7438818720144822273, 'ChatSupervisor', 'Conversation supervisor', {{text:seed/prompts/supervisors/chat.v1.txt}}, 'llama3:latest', 'chat', '1.0.0', '2026-03-15 09:30:05', '2026-03-22 18:40:05', '', 1);

-- planners: id, name, description, instructions, model, domain, version, code
INSERT INTO planners VALUES (7438474706665213953, 'Web Planner', 'Web task planner', {{text:seed/prompts/planners/web_planner.txt}}, 'llama3', 'web_planner', '1.0.0', NULL);
INSERT INTO planners VALUES (7438649930752856065, 'Office Planner', 'Plans LibreOffice document automation steps', {{text:seed/prompts/planners/office_planner.txt}}, 'qwen2.5:7b-instruct', 'office_planner', '1.0.0', NULL);
INSERT INTO planners VALUES (7438649930752856067, 'Desktop Planner', 'Plans desktop app automation steps', {{text:seed/prompts/planners/desktop_planner.txt}}, 'llama3:latest', 'desktop_planner', '1.0.0', NULL);
INSERT INTO planners VALUES (7438649930757050368, 'Quaverly Planner', 'Plans Quaverly music player automation steps', {{text:seed/prompts/planners/quaverly_planner.txt}}, 'llama3:latest', 'quaverly_planner', '1.0.0', NULL);
INSERT INTO planners VALUES (7438900000000000002, 'Quaverly Planner', 'Domain-specific planner for Quaverly music player', {{text:seed/prompts/planners/quaverly_planner.txt}}, 'llama3:latest', 'quaverly', '1.0.0', NULL);

-- agent_tools: id, agent_id, tool_id, created_at
INSERT INTO agent_tools VALUES (7438649930744467458, 7438474706665213952, 7438474706690379776, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930744467459, 7438474706665213952, 7438474706694574089, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930744467460, 7438474706665213952, 7438474706711351296, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661761, 7438474706661019649, 7438474706690379776, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661762, 7438474706661019649, 7438474706681991168, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661763, 7438474706661019648, 7438474706690379777, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661764, 7438474706661019648, 7438474706690379778, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661766, 7438649930752856068, 7438474706694574089, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661767, 7438649930752856068, 7438474706694574080, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661768, 7438649930752856068, 7438474706694574081, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661769, 7438649930752856068, 7438474706694574087, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661770, 7438649930752856068, 7438474706707156993, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661771, 7438649930752856068, 7438474706694574088, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661772, 7438649930752856068, 7438474706694574082, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661773, 7438649930752856068, 7438474706694574085, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661774, 7438649930752856068, 7438474706694574084, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661775, 7438649930752856068, 7438474706694574086, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661776, 7438649930752856068, 7438474706707156992, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930748661777, 7438649930752856068, 7438474706694574083, '2026-03-14 21:38:26');
INSERT INTO agent_tools VALUES (7438649930752856064, 7438649930757050370, 7438474706694574089, '2026-03-14 21:38:27');
INSERT INTO agent_tools VALUES (7438500000000000001, 7438474706665213955, 9223372036854775807, '2026-03-15 08:00:00');
INSERT INTO agent_tools VALUES (7438982385762439168, 7438474706661019648, 7438900000000000004, '2026-03-15 14:20:00');
INSERT INTO agent_tools VALUES (7439259475401379840, 7438900000000000001, 7438474706694574083, '2026-03-16 08:41:19');
INSERT INTO agent_tools VALUES (7439298655871438848, 7438900000000000001, 7770000000000000002, '2026-03-17 19:44:21');
INSERT INTO agent_tools VALUES (999900000000000002, 7439380445306949632, 7438474706694574083, '2026-03-17 01:29:38');
INSERT INTO agent_tools VALUES (1742000000000002, 7438474706665213954, 1742000000000000, '2026-03-19 10:30:00');

-- supervisor_agents: id, supervisor_id, agent_id, created_at
INSERT INTO supervisor_agents VALUES (7438818720132239370, 7438818720144822272, 7438474706661019648, '2026-03-15 09:30:06');
INSERT INTO supervisor_agents VALUES (7438818720132239371, 7438818720132239360, 7438649930757050370, '2026-03-15 09:30:06');
INSERT INTO supervisor_agents VALUES (7438818720132239372, 7438818720132239362, 7438649930757050370, '2026-03-15 09:30:06');
INSERT INTO supervisor_agents VALUES (7438818720132239373, 7438818720132239363, 7438900000000000001, '2026-03-15 14:20:01');
INSERT INTO supervisor_agents VALUES (1742000000000001, 7438818720144822273, 7438474706665213954, '2026-03-19 10:30:00');

-- agent_planners: id, planner_id, agent_id
INSERT INTO agent_planners VALUES (1, 7438900000000000002, 7438900000000000001);
INSERT INTO agent_planners VALUES (2, 7438900000000000002, 7438900000000000001);

PRAGMA foreign_keys = ON;
