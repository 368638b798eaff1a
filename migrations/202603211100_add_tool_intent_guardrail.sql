-- Comma-separated intent words, for dynamic hallucination prevention.
ALTER TABLE tools ADD COLUMN required_intent TEXT;

UPDATE tools SET required_intent = 'chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped' WHERE name = 'charting';
