UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/supervisors/chat.verification.txt}}
WHERE domain = 'chat';
