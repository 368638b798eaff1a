// The exact rules of the two workshops: the grid filter, strict integers, counts, the
// supervisor form's stored fields, the test report and the planner draft figures.
import { describe, expect, it } from 'vitest';
import {
  count_characters,
  filter_records,
  parse_priority,
  shared_domains,
  utf8_length,
} from '@/components/workshop/workshop_text';
import { changed_fields } from '@/components/workshop/use_record_draft';
import {
  new_supervisor_form,
  supervisor_fields,
  test_report,
  verification_choice,
} from '@/routes/supervisors_workshop/supervisor_form';
import { planner_fields, planner_shape } from '@/routes/planners_workshop/planner_form';
import { preamble_counter } from '@/routes/supervisors_workshop/components/preamble_editor';
import type { Supervisor } from '@/state/records';

const rec = (name: string, domain: string, description: string | null, extra = '') => ({
  name,
  domain,
  description,
  instructions: extra,
});

describe('filter_records', () => {
  const rows = [
    rec('Web Scout', 'web', 'Finds pages'),
    rec('ΟΔΟΣ', 'greek', null),
    rec('Music', 'audio', null, 'web'),
    rec('Mail', 'office', ' quiet '),
  ];
  it.each([
    ['', ['Web Scout', 'ΟΔΟΣ', 'Music', 'Mail']],
    ['WEB', ['Web Scout']],
    ['pages', ['Web Scout']],
    ['audio', ['Music']],
    ['\u03BF\u03B4\u03BF\u03C3', []], // the capital sigma at a word's end lower-cases to the final sigma, not to this one
    ['\u03BF\u03B4\u03BF\u03C2', ['ΟΔΟΣ']],
    [' quiet', ['Mail']],
    [' web', []], // blanks count
    ['nothing', []],
  ])('%j keeps %j', (filter, names) => {
    expect(filter_records(rows, filter).map((r) => r.name)).toEqual(names);
  });
});

describe('parse_priority', () => {
  it.each([
    ['12', 12],
    ['-3', -3],
    ['+7', 7],
    ['2147483647', 2147483647],
    ['-2147483648', -2147483648],
    ['2147483648', null],
    ['', null],
    ['-', null],
    ['1.5', null],
    [' 4', null],
    ['4a', null],
    ['1e3', null],
  ])('%j reads as %j', (text, value) => {
    expect(parse_priority(text)).toBe(value);
  });
});

describe('counts', () => {
  it.each([
    ['', 0, 0, '0 chars · 0 lines'],
    ['abc', 3, 3, '3 chars · 1 lines'],
    ['é', 1, 2, '1 chars · 1 lines'],
    ['a\n', 2, 2, '2 chars · 1 lines'],
    ['\n\n', 2, 2, '2 chars · 2 lines'],
    ['😀', 1, 4, '1 chars · 1 lines'],
  ])('%j: %i characters, %i bytes, counter %j', (text, chars, bytes, counter) => {
    expect(count_characters(text)).toBe(chars);
    expect(utf8_length(text)).toBe(bytes);
    expect(preamble_counter(text)).toBe(counter);
  });

  it('names each domain claimed twice once', () => {
    expect(
      shared_domains([{ domain: 'web' }, { domain: 'code' }, { domain: 'web' }, { domain: 'web' }, { domain: 'Code' }]),
    ).toEqual(['web']);
    expect(shared_domains([])).toEqual([]);
  });
});

describe('supervisor form', () => {
  it('stores every field it collects and no invented model', () => {
    const form = {
      ...new_supervisor_form(),
      name: 'Music',
      description: 'plays',
      domain: 'music',
      instructions: 'be brief',
      code: 'fn main() {}',
      bypass_synthesizer: true,
      fast_path_keywords: 'play , pause',
      verification_agent_id: '42',
      routing_priority: '-3',
      hide_evidence: true,
      report_style: 'narrative',
    };
    expect(supervisor_fields(form, null)).toEqual({
      name: 'Music',
      description: 'plays',
      domain: 'music',
      instructions: 'be brief',
      model: null,
      version: null,
      code: 'fn main() {}',
      bypass_synthesizer: true,
      fast_path_keywords: 'play , pause',
      verification_agent_id: '42',
      routing_priority: -3,
      hide_evidence: true,
      report_style: 'narrative',
    });
    expect(supervisor_fields({ ...form, model: 'llama3:8b' }, null)?.model).toBe('llama3:8b');
    expect(supervisor_fields({ ...form, routing_priority: '1.5' }, null)).toBeNull();
    expect(supervisor_fields(form, { version: '2.1.0' } as Supervisor)?.version).toBe('2.1.0');
  });

  it.each([
    ['0', null],
    ['7', '7'],
    ['+7', '7'],
    ['-7', null],
    ['', null],
    ['abc', null],
    ['9223372036854775807', '9223372036854775807'],
    ['9223372036854775808', null],
    ['1234567890123456789', '1234567890123456789'],
  ])('verification choice %j stores %j', (value, id) => {
    expect(verification_choice(value)).toBe(id);
  });

  it('test report keeps its lines and says the code was neither checked nor run', () => {
    const report = test_report('7', '  hi  ', 'abc');
    const lines = report.split('\n');
    expect(lines).toHaveLength(7);
    expect(lines.slice(0, 3)).toEqual(['// Supervisor #7 test run', '// Query  :   hi  ', '// Code   : 3 bytes']);
    expect(lines[3]).toBe('// Status : not checked, not run (the code is stored only)');
    expect(report).not.toContain('Syntax OK');
    expect(test_report('1', 'q', 'é').split('\n')[2]).toBe('// Code   : 2 bytes');
    expect(test_report('1', 'a\nb', '').split('\n')).toHaveLength(8);
  });
});

describe('draft comparison', () => {
  it.each([
    [{ a: 'x', b: null }, { a: 'x', b: null }, []],
    [{ a: 'x', b: '' }, { a: 'x', b: null }, ['b']], // an emptied field is an edit of an absent one
    [{ a: 'y', b: null }, { a: 'x', b: null }, ['a']],
  ])('%j against %j changes %j', (draft, stored, fields) => {
    expect(changed_fields(draft, stored, ['a', 'b'])).toEqual(fields);
  });
});

describe('planner form and shape', () => {
  it('stores instructions and code and keeps the edited model and version', () => {
    const form = { name: 'P', description: '', domain: 'web', instructions: 'plan', code: 'fn a() {}' };
    expect(planner_fields(form, null)).toEqual({ ...form, model: null, version: null });
    expect(planner_fields(form, { model: 'm', version: '2' } as never)).toEqual({ ...form, model: 'm', version: '2' });
  });

  const lines = (n: number) => Array.from({ length: n }, (_, i) => `x${i}`).join('\n');
  it.each([
    [
      '',
      '',
      {
        strategy_line_count: 1,
        logic_line_count: 1,
        strategy_token_count: 0,
        logic_branch_count: 0,
        execution_profile: 'lighter',
      },
    ],
    [
      'route the\tweb  request\n',
      '  fn a() {\n if x {\n}\nmatch y {\nwhile(z)\nfor i in j\nifx',
      {
        strategy_line_count: 1,
        logic_line_count: 7,
        strategy_token_count: 4,
        logic_branch_count: 4,
        execution_profile: 'lighter',
      },
    ],
    [
      'a',
      lines(30) + '\n',
      {
        strategy_line_count: 1,
        logic_line_count: 30,
        strategy_token_count: 1,
        logic_branch_count: 0,
        execution_profile: 'lighter',
      },
    ],
    [
      'a',
      lines(31),
      {
        strategy_line_count: 1,
        logic_line_count: 31,
        strategy_token_count: 1,
        logic_branch_count: 0,
        execution_profile: 'deeper',
      },
    ],
  ])('%j / %j', (instructions, code, shape) => {
    expect(planner_shape(instructions, code)).toEqual(shape);
  });
});
