-- Research and chat agents verify on relevant evidence.
UPDATE agents
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/agents/stealth_agent.research_verification.txt}}
WHERE id = 7438474706661019648;

UPDATE agents
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/agents/chat_assistant.research_verification.txt}}
WHERE id = 7438474706665213954;
