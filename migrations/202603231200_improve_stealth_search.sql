-- The stealth agent learns to read the search tool's result block.
UPDATE agents
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/agents/stealth_agent.search_result_handling.txt}}
WHERE id = 7438474706661019648;

UPDATE supervisors
SET instructions = {{text:seed/prompts/supervisors/stealth.v2.txt}}
WHERE domain = 'stealth';
