-- Supervisor names, models and fast-path routing. Higher routing_priority is tried first.
UPDATE supervisors
SET name = 'Web Supervisor',
    description = 'Automates UI-based web interaction, form filling, and Chrome-specific automation',
    model = 'qwen2.5:7b-instruct',
    fast_path_keywords = 'chrome, browser, automate, website automation, click, type',
    routing_priority = 10
WHERE domain = 'web';

UPDATE supervisors
SET name = 'Stealth Supervisor',
    description = 'Orchestrates all web research, search queries, and factual data retrieval',
    model = 'qwen2.5:7b-instruct',
    fast_path_keywords = 'research, search, find, look up, browse, internet',
    routing_priority = 20
WHERE domain = 'stealth';

UPDATE supervisors
SET name = 'Desktop Supervisor',
    description = 'Controls native desktop applications and standard OS tasks',
    model = 'qwen2.5:7b-instruct',
    fast_path_keywords = 'app, application, desktop, window, file, directory',
    routing_priority = 15
WHERE domain = 'desktop';

UPDATE supervisors
SET name = 'Computer Supervisor',
    description = 'Supervised control of the whole computer',
    model = 'qwen2.5:7b-instruct',
    fast_path_keywords = 'computer, screen, mouse, keyboard',
    routing_priority = 12
WHERE domain = 'computer';

UPDATE supervisors
SET name = 'Chat Supervisor',
    description = 'General conversation manager and summary assistant',
    model = 'qwen2.5:7b-instruct',
    fast_path_keywords = 'hello, hi, help, explain, what is, who are you',
    routing_priority = 5
WHERE domain = 'chat';
