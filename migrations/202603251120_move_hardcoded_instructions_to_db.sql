-- Rules that used to live in the engine's prompts.
UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/source_preservation.txt}}
WHERE domain = 'chat';

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/research_summary.txt}}
WHERE domain = 'stealth';
