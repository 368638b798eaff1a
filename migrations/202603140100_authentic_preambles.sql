-- Agent domains follow the supervisor names; every agent opens with the preamble of its role.
UPDATE agents SET domain = 'web_supervisor' WHERE domain = 'web';
UPDATE agents SET domain = 'orchestrator' WHERE domain = 'master';
UPDATE agents SET domain = 'web_planner' WHERE domain = 'planner_web';

UPDATE agents SET instructions = 'You are the STEALTH SUPERVISOR, a research specialist.' WHERE domain = 'stealth';
UPDATE agents SET instructions = 'You are the WEB SUPERVISOR. You manage execution in a browser.' WHERE domain = 'web_supervisor';
UPDATE agents SET instructions = 'You are the MASTER ORCHESTRATOR. Break the user request into tasks.' WHERE domain = 'orchestrator';

INSERT OR IGNORE INTO agents (id, name, description, instructions, model, domain, version) VALUES
    (7438474706661019648, 'Stealth Agent', 'Background research specialist', 'You are the STEALTH SUPERVISOR, a research specialist.', 'llama3:latest', 'stealth', '1.0.0'),
    (7438474706661019649, 'Web Agent', 'Interactive browser agent', 'You are the WEB SUPERVISOR. You manage execution in a browser.', 'llama3:latest', 'web_supervisor', '1.0.0'),
    (7438474706665213952, 'Master Orchestrator', 'Primary system planner', 'You are the MASTER ORCHESTRATOR. Break the user request into tasks.', 'llama3:latest', 'orchestrator', '1.0.0'),
    (7438474706665213954, 'Chat Assistant', 'General chat and help', 'You are a helpful Chat Assistant.', 'llama3:latest', 'chat', '1.0.0'),
    (7438474706665213953, 'Web Planner', 'Web task planner', 'You are a Web Domain Planner. Output a JSON array of steps.', 'llama3', 'web_planner', '1.0.0'),
    (7438649930752856065, 'Office Planner', 'Plans LibreOffice document automation steps', 'You are the Office Domain Planner. Output a JSON array of steps.', 'llama3:latest', 'office_planner', '1.0.0'),
    (7438649930752856067, 'Desktop Planner', 'Plans desktop app automation steps', 'You are a Desktop App Domain Planner. Output a JSON array of steps.', 'llama3:latest', 'desktop_planner', '1.0.0'),
    (7438649930757050368, 'Quaverly Planner', 'Plans Quaverly music player automation steps', 'You are a Music Assistant specialized in Quaverly.', 'llama3:latest', 'quaverly_planner', '1.0.0');
