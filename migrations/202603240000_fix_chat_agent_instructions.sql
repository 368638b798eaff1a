-- The chat agent answers directly; charts belong to the chat supervisor's tools.
UPDATE agents
SET instructions = {{text:seed/prompts/agents/chat_assistant.txt}}
WHERE id = 7438474706665213954;
