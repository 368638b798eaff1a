-- The engine supplies the Markdown rule now: the block's heading is marked for removal and its
-- link and image lines go; research, synthesis and chat get complete texts, and the other
-- supervisors close with the response format they must return.
UPDATE supervisors
SET instructions = replace(replace(replace(instructions,
        '═══ STANDARD MARKDOWN RULE — CRITICAL ═══', '@DELETE@'),
        '- ALL links: [Title](URL)', ''),
        '- ALL images: ![Alt](URL)', '');

UPDATE agents
SET instructions = replace(replace(replace(instructions,
        '═══ STANDARD MARKDOWN RULE — CRITICAL ═══', '@DELETE@'),
        '- ALL links: [Title](URL)', ''),
        '- ALL images: ![Alt](URL)', '');

UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/stealth.txt}} WHERE domain = 'stealth';
UPDATE agents SET instructions = {{text:seed/prompts/agents/synthesizer.txt}} WHERE domain = 'synthesizer';
UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/chat.txt}} WHERE domain = 'chat';

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/supervisor_response_format.txt}}
WHERE domain NOT IN ('stealth', 'chat');
