-- No prompt may suggest iframes or embedded code; every prompt closes with the Markdown rule.
UPDATE agents
SET instructions = replace(replace(instructions,
        ' You may embed a source page in an <iframe> for context.', ''),
        'Cite sources as raw URLs.', 'Cite every source as a Markdown link: [Title](URL).');

UPDATE supervisors
SET instructions = replace(replace(instructions,
        'NEVER write SVG, HTML, Mermaid or any other diagram code.', ''),
        'NEVER embed an <iframe> to show a diagram.', '');

UPDATE supervisors
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/markdown_rule_supervisor.txt}};

UPDATE agents
SET instructions = instructions || char(13, 10, 13, 10) || {{text:seed/prompts/sections/markdown_rule_agent.txt}};

UPDATE agents
SET instructions = instructions || char(13, 10) || {{text:seed/prompts/agents/synthesizer.closing.txt}}
WHERE domain = 'synthesizer';
