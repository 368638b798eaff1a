-- Research and chat get their final roles; browser and desktop reports name what was found.
UPDATE supervisors SET fast_path_keywords = 'research, search, browse, internet, query, latest' WHERE domain = 'stealth';
UPDATE supervisors SET fast_path_keywords = 'hello, hi, help, explain, what if, who are you' WHERE domain = 'chat';

UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/stealth.v4.txt}} WHERE domain = 'stealth';
UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/chat.v4.txt}} WHERE domain = 'chat';

UPDATE supervisors
SET instructions = replace(instructions,
    '- Report your progress after every step.',
    '- Report your progress after every step, naming the page you are on.')
WHERE domain = 'web';

UPDATE supervisors
SET instructions = replace(instructions,
    '- Report successes and errors as they happen.',
    '- Report successes and errors as they happen, naming the application concerned.')
WHERE domain = 'desktop';
