-- The page reader lists the page's images as [IMAGE: ...] lines, and the supervisors use them.
UPDATE tools
SET code = {{text:seed/scripts/stealth/stealth_browse.py}}
WHERE name = 'stealth_browse';

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/image_discovery.txt}}
WHERE domain IN ('chat', 'stealth', 'web');
