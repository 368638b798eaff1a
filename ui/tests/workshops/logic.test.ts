// The small rules of the agents and tools workshops: draft and guardrail texts, pill tones, the
// saved-case status line, the stored expectation, the languages offered, and which agent fields a
// save writes.
/// <reference types="node" />
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  TOOL_LANGUAGES,
  guardrail_text,
  is_draft,
  loaded_case_text,
  safety_tone,
  stored_expectation,
  test_pill,
} from '@/routes/tools_workshop/tool_logic';
import {
  agent_icon,
  changed_fields,
  linkable_tools,
  preflight_badge,
  snapshot_edits,
  tool_id_by_name,
} from '@/routes/agents_workshop/agent_logic';
import type { AgentInfo, Tool } from '@/state/records';

const tool = (over: Partial<Tool> = {}): Tool => ({
  id: '1',
  name: 't',
  description: '',
  code: 'print(1)',
  language: 'python',
  script_path: null,
  required_intent: null,
  safety_level: 'standard',
  version: '1.0.0',
  ...over,
});
const agent = (over: Partial<AgentInfo> = {}): AgentInfo => ({
  id: '9',
  name: 'A',
  description: 'd',
  tools: [],
  instructions: 'be brief',
  model: 'm1',
  domain: 'core',
  version: '1.0.0',
  code: '',
  source_files: [],
  ...over,
});

describe('tools workshop rules', () => {
  it('offers the languages the program runs', () => {
    // Vitest runs in ui/ (its config's folder).
    const header = readFileSync(resolve(process.cwd(), '..', 'src', 'engine', 'utils', 'tool_language.h'), 'utf8');
    const text = /kRunnableLanguagesText = "([^"]*)"/.exec(header)?.[1];
    expect(text?.split(/, | or /)).toEqual([...TOOL_LANGUAGES]);
  });

  it.each([
    ['same code', tool(), 'print(1)', false],
    ['one more character', tool(), 'print(1)x', true],
    ['leading blank differs', tool(), ' print(1)', true],
    ['no tool', undefined, 'anything', false],
  ])('draft state: %s', (_name, t, code, expected) => expect(is_draft(t, code)).toBe(expected));

  it.each([
    [tool({ required_intent: 'chart,plot' }), 'chart,plot'],
    [tool({ required_intent: '' }), ''],
    [tool({ required_intent: null }), 'No intent guardrails configured.'],
    [undefined, 'No intent guardrails configured.'],
  ])('guardrail text of %#', (t, expected) => expect(guardrail_text(t)).toBe(expected));

  it.each([
    ['high', 'amber'],
    ['dangerous', 'red'],
    ['standard', 'blue'],
    ['High', 'blue'],
    ['constructor', 'blue'],
  ])('safety %s is %s', (level, tone) => expect(safety_tone(level)).toBe(tone));

  it.each([
    [true, true, 'Running'],
    [false, true, 'Draft'],
    [false, false, 'Ready'],
  ])('test pill running=%s draft=%s', (running, draft, label) => expect(test_pill(running, draft).label).toBe(label));

  it.each([
    [{ name: 'smoke', last_status: 'fail' }, 'Loaded test case: smoke (fail)'],
    [{ name: 'smoke', last_status: null }, 'Loaded test case: smoke'],
  ])('loaded case %#', (c, text) => expect(loaded_case_text(c)).toBe(text));

  it.each([
    ['', null],
    ['   \t', null],
    ['  ok ', '  ok '],
  ])('expectation %j is stored as %j', (typed, stored) => expect(stored_expectation(typed)).toBe(stored));
});

describe('agents workshop rules', () => {
  it.each([
    ['nothing edited', {}, {}],
    ['two fields', { name: 'B', instructions: '  keep leading blanks' }, { name: 'B', instructions: '  keep leading blanks' }],
    ['typed back to the stored text', { description: 'd' }, {}],
    ['model only', { model: 'gone:1b' }, { model: 'gone:1b' }],
  ])('a save writes only changed fields: %s', (_name, edit, expected) => {
    const stored = agent();
    const edits = {
      name: stored.name,
      description: stored.description,
      domain: stored.domain,
      model: stored.model,
      instructions: stored.instructions,
      ...edit,
    };
    expect(changed_fields(stored, edits)).toEqual(expected);
  });

  it.each([
    ['web', 'language'],
    ['stealth', 'visibility_off'],
    ['Web', 'smart_toy'],
    ['', 'smart_toy'],
  ])('domain %j shows %s', (domain, icon) => expect(agent_icon(domain)).toBe(icon));

  it.each([
    [true, true, 'Running'],
    [false, true, 'Draft'],
    [false, false, 'Ready'],
  ])('pre-flight badge running=%s unsaved=%s', (running, unsaved, label) =>
    expect(preflight_badge(running, unsaved).label).toBe(label),
  );

  it('offers only unlinked tools and finds the first tool of a name', () => {
    const tools = [tool({ id: '1', name: 'a' }), tool({ id: '2', name: 'b' }), tool({ id: '3', name: 'a' })];
    expect(linkable_tools(tools, agent({ tools: ['a'] })).map((t) => t.id)).toEqual(['2']);
    expect(linkable_tools(tools, agent({ tools: ['a', 'b'] }))).toEqual([]);
    expect(tool_id_by_name(tools, 'a')).toBe('1');
    expect(tool_id_by_name(tools, 'A')).toBeUndefined();
  });

  it.each([
    [
      '{"id":1,"name":"N","description":"D","tools":[],"instructions":"I","model":"M","domain":"X","version":"v","code":null,"source_files":[]}',
      { name: 'N', description: 'D', domain: 'X', model: 'M', instructions: 'I' },
    ],
    ['not json', undefined],
    ['null', undefined],
  ])('snapshot %#', (content, expected) => expect(snapshot_edits(content)).toEqual(expected));
});
