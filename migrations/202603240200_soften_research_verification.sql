-- Good web sources count as verification.
UPDATE agents
SET instructions = replace(instructions,
    '5. Set `verified: true` only when the data comes from an official system of record.',
    '5. Set `verified: true` when relevant, high-quality information addresses the goal, even without an official system of record.')
WHERE id = 7438474706661019648;

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/supervisors/stealth.verification.txt}}
WHERE domain = 'stealth';
