-- Tools keep the path of the script they were written from.
ALTER TABLE tools ADD COLUMN script_path TEXT;

UPDATE tools SET script_path = 'agents-scripts/web/browser_server.py' WHERE name = 'browser_server';
UPDATE tools SET script_path = 'agents-scripts/web/browser_automation.py' WHERE name = 'browser_automation';
UPDATE tools SET script_path = 'agents-scripts/stealth/stealth_search.py' WHERE name = 'stealth_search';
UPDATE tools SET script_path = 'agents-scripts/stealth/stealth_browse.py' WHERE name = 'stealth_browse';
