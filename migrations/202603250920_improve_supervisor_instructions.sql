-- Each supervisor states its mission and what its report holds.
UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/stealth.v3.txt}} WHERE domain = 'stealth';
UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/web.txt}} WHERE domain = 'web';
UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/desktop.txt}} WHERE domain = 'desktop';
UPDATE supervisors SET instructions = 'You are the COMPUTER SUPERVISOR. You control the whole computer under supervision.' WHERE domain = 'computer';
UPDATE supervisors SET instructions = {{text:seed/prompts/supervisors/chat.v3.txt}} WHERE domain = 'chat';
