-- Research that cannot be fully verified is still reported.
UPDATE agents
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/agents/stealth_agent.reporting_protocol.txt}}
WHERE id = 7438474706661019648;

UPDATE supervisors
SET instructions = replace(instructions,
    'Only report data that you could verify against an official source.',
    'Report relevant data from good sources, even when it cannot be verified against an official source.')
WHERE domain = 'stealth';
