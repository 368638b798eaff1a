-- Narrower fast-path phrases, and every supervisor reports only what its tools returned.
UPDATE supervisors SET fast_path_keywords = 'research, search, browse, internet, latest' WHERE domain = 'stealth';
UPDATE supervisors SET fast_path_keywords = 'hello, hi, help, explain, who are you' WHERE domain = 'chat';

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/anti_hallucination.txt}}
WHERE domain IN ('chat', 'stealth');

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/anti_hallucination_web.txt}}
WHERE domain = 'web';

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/anti_hallucination_desktop.txt}}
WHERE domain = 'desktop';
