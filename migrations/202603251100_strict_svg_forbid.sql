-- Diagrams come from found images, never from generated code.
UPDATE supervisors SET fast_path_keywords = 'research, search, browse, internet, query, latest, which is' WHERE domain = 'stealth';
UPDATE supervisors SET fast_path_keywords = 'hello, hi, help, explain, what if, who are you, tell me about' WHERE domain = 'chat';

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/no_code_diagrams.txt}}
WHERE domain IN ('chat', 'stealth', 'web', 'desktop');
