// The conversation views' exact rules: markdown segments, visible lines and the reply split,
// chart tidying, the header's decision summary, search results, url safety and
// the composer's small rules.
/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parse_inline_segments } from '@/routes/conversations/logic/markdown';
import { is_visible_message_line } from '@/components/context_markers';
import {
  display_text,
  normalize_chart_reply,
  split_reply_blocks,
  TOOL_CALL_NOTICE,
} from '@/routes/conversations/logic/reply_blocks';
import { decision_summary, header_texts, run_chip } from '@/routes/conversations/logic/header';
import { read_search_results, result_host } from '@/routes/conversations/logic/search_results';
import { safe_image_url, safe_link_url } from '@/routes/conversations/logic/safe_url';
import {
  composer_status,
  guess_media_type,
  input_rows,
  placeholder_for_cycle,
  placeholder_schedule,
  placeholder_steps,
  placeholder_triple,
} from '@/routes/conversations/logic/composer';

const T = (text: string) => ({ kind: 'text', text });

describe('parse_inline_segments', () => {
  it.each([
    ['', []],
    ['# Heading\n- item', [T('# Heading\n- item')]],
    ['a **b** c', [T('a '), { kind: 'bold', text: 'b' }, T(' c')]],
    ['a ** b', [T('a '), T('**'), T(' b')]],
    ['x ```py\nprint(1)\n``` y', [T('x '), { kind: 'code', text: 'py\nprint(1)\n' }, T(' y')]],
    ['x ```open **b**', [T('x '), T('```open **b**')]],
    ['see [doc](http://a/b) now', [T('see '), { kind: 'link', label: 'doc', url: 'http://a/b' }, T(' now')]],
    ['[a] b [c](u)', [{ kind: 'link', label: 'a] b [c', url: 'u' }]],
    ['[x](http://w/a_(b)) end', [{ kind: 'link', label: 'x', url: 'http://w/a_(b' }, T(') end')]],
    ['pic ![cat](http://c.png)', [T('pic '), { kind: 'image', label: 'cat', url: 'http://c.png' }]],
    ['![cat](u)', [{ kind: 'image', label: 'cat', url: 'u' }]],
    ['wow! [no link', [T('wow! '), T('['), T('no link')]],
    [
      '**b**![x](u)',
      [
        { kind: 'bold', text: 'b' },
        { kind: 'image', label: 'x', url: 'u' },
      ],
    ],
    [
      '**b!**[x](u)',
      [
        { kind: 'bold', text: 'b!' },
        { kind: 'link', label: 'x', url: 'u' },
      ],
    ],
    ['[**b**](u)', [{ kind: 'link', label: '**b**', url: 'u' }]],
  ])('%j', (text, segments) => expect(parse_inline_segments(text)).toEqual(segments));
});

describe('visible lines and display text', () => {
  it.each([
    ['  [[ATTACH_IMAGE:/tmp/a.png]]  ', false],
    ['[[ATTACH_IMAGE:/tmp/a.png', true],
    ['ARTIFACT_CONTEXT: more', true],
    ['\tWORK_ITEM_CONTEXT:\u00a0', false],
    ['[[ARTIFACT_REF:{"id":1}]]', false],
    ['[[WORK_ITEM_REF:{}]]', false],
    ['', true],
  ])('%j visible: %s', (line, visible) => expect(is_visible_message_line(line)).toBe(visible));

  it.each([
    ['hello\r\n\r\nARTIFACT_CONTEXT:\r\n[[ARTIFACT_REF:{"id":1}]]', 'hello'],
    ['ARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{}]]', ''],
    ['{"tool": "x", "args": {}}', TOOL_CALL_NOTICE],
    ['  {"name":"a","tool":1}', TOOL_CALL_NOTICE],
    ['{"name": "a"}', '{"name": "a"}'],
    ['use "tool" here {', 'use "tool" here {'],
  ])('%j -> %j', (content, text) => expect(display_text(content)).toBe(text));
});

describe('chart replies', () => {
  it.each([
    [
      'fenced svg after a --- line; the closing sentence goes',
      'Here it is.\n---\n---CHART_SVG---\n```svg\n<svg></svg>\n```\nHope this helps.',
      'Here it is.\n---CHART_SVG---\n<svg></svg>',
    ],
    ['asset path up to a --- line', '---CHART_ASSET---\ncharts/a.html\n---\nDone.', '---CHART_ASSET---\ncharts/a.html'],
    [
      'a search block after the chart stays (the splitter does not cut at "---SEARCH")',
      'Chart:\n---CHART_SVG---\n<svg/>\n---SEARCH_RESULTS---\n[]',
      'Chart:\n---CHART_SVG---\n<svg/>\n---SEARCH_RESULTS---\n[]',
    ],
    [
      'blocks after the closing --- line stay, prose between them goes',
      '---CHART_SVG---\n<svg a/>\n---\nnote\n---CHART_HTML---\n<html></html>',
      '---CHART_SVG---\n<svg a/>\n---CHART_HTML---\n<html></html>',
    ],
    [
      'blocks after the closing fence stay',
      '---CHART_SVG---\n```\n<svg/>\n```\nthen\n---SEARCH_RESULTS---\n[1]',
      '---CHART_SVG---\n<svg/>\n---SEARCH_RESULTS---\n[1]',
    ],
    ['a line "----" does not cut', '---CHART_SVG---\n<svg>\n----\n</svg>', '---CHART_SVG---\n<svg>\n----\n</svg>'],
    ['dashes before the marker go', 'Lead -----\n---CHART_HTML---\n<p/>', 'Lead\n---CHART_HTML---\n<p/>'],
    ['only whole runs of dashes go', 'Lead --- -- \n---CHART_HTML---\n<p/>', 'Lead ---\n---CHART_HTML---\n<p/>'],
    ['one line', 'a ---CHART_SVG--- b', 'a\n---CHART_SVG--- b\n'],
  ])('%s', (_name, text, normalized) => expect(normalize_chart_reply(text)).toBe(normalized));

  it('a whole chart reply shows the sentence and one chart block', () => {
    const text = display_text('Here it is.\n---\n---CHART_SVG---\n```svg\n<svg></svg>\n```\nHope this helps.');
    expect(split_reply_blocks(text)).toEqual({ lead: 'Here it is.', blocks: [{ kind: 'ChartSvg', content: '<svg></svg>' }] });
  });
});

describe('split_reply_blocks', () => {
  it.each([
    ['plain', '  just text ', { lead: 'just text', blocks: [] }],
    ['empty', '   ', { lead: null, blocks: [] }],
    [
      'search results keep text after the array',
      'Found:\n---SEARCH_RESULTS---\n[{"a":1}]\nThanks',
      { lead: 'Found:', blocks: [{ kind: 'SearchResults', content: '[{"a":1}]\nThanks' }] },
    ],
    [
      'back to back markers',
      '---CHART_SVG------CHART_HTML---<p>',
      {
        lead: null,
        blocks: [
          { kind: 'ChartSvg', content: '' },
          { kind: 'ChartHtml', content: '<p>' },
        ],
      },
    ],
    ['one line', 'a\n---CHART_SVG--- b\n', { lead: 'a', blocks: [{ kind: 'ChartSvg', content: 'b' }] }],
    [
      'same marker twice',
      '---CHART_ASSET---\na\n---CHART_ASSET---\nb',
      {
        lead: null,
        blocks: [
          { kind: 'ChartAsset', content: 'a' },
          { kind: 'ChartAsset', content: 'b' },
        ],
      },
    ],
  ])('%s', (_name, text, split) => expect(split_reply_blocks(text)).toEqual(split));
});

// The chart route on the server counts a reply's HTML and file charts itself; both sides read
// these cases, so the frame a block loads is the block's own chart.
describe('framed charts as the chart route counts them', () => {
  const file = resolve(process.cwd(), '..', 'tests', 'server', 'reply_charts_cases.json');
  const cases: { name: string; content: string; charts: { file: boolean; content: string }[] }[] = JSON.parse(
    readFileSync(file, 'utf8'),
  );
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const framed = split_reply_blocks(display_text(c.content))
      .blocks.filter((b) => b.kind === 'ChartHtml' || b.kind === 'ChartAsset')
      .map((b) => ({ file: b.kind === 'ChartAsset', content: b.content }));
    expect(framed).toEqual(c.charts);
  });
});

const decision = (details: string | null, message: string | null = 'Orchestrator chose x.') => [
  { event_type: 'run_started', message: 'm', details: '{"route":"multi_step"}' },
  { event_type: 'orchestration_decision', message, details },
];

describe('header', () => {
  it.each([
    [
      'single domain',
      '{"route":"single_domain","domain":"web","personality_mode":"operator","reason":"why"}',
      { route: 'Single Domain: Web', mode: 'Operator', subtitle: 'why' },
    ],
    [
      'direct chat',
      '{"route":"direct_chat","domain":"chat","personality_mode":"personality","reason":"r"}',
      { route: 'Direct Chat', mode: 'Personality', subtitle: 'r' },
    ],
    ['multi step', '{"route":"multi_step","domain":"null","reason":""}', { route: 'Multi-Step', mode: null, subtitle: '' }],
    [
      'other route, blank domain',
      '{"route":"fast_lane","domain":"  "}',
      { route: 'Fast Lane', mode: null, subtitle: 'Orchestrator chose x.' },
    ],
    [
      'domain with blanks',
      '{"route":"single_domain","domain":" web"}',
      { route: 'Single Domain:  web', mode: null, subtitle: 'Orchestrator chose x.' },
    ],
    ['not JSON', 'route=x', { route: null, mode: null, subtitle: 'Orchestrator chose x.' }],
    ['not an object', '[1]', { route: null, mode: null, subtitle: 'Orchestrator chose x.' }],
    [
      'non-string values',
      '{"route":1,"personality_mode":null,"reason":2}',
      { route: null, mode: null, subtitle: 'Orchestrator chose x.' },
    ],
    ['no details', null, { route: null, mode: null, subtitle: 'Orchestrator chose x.' }],
  ])('%s', (_name, details, summary) => expect(decision_summary(decision(details))).toEqual(summary));

  it('without a decision event nothing is derived', () => {
    expect(decision_summary([])).toEqual({ route: null, mode: null, subtitle: null });
  });

  it.each([
    [null, 'Trace idle', 'slate'],
    ['in_progress', 'Run In Progress', 'blue'],
    ['cancelled', 'Run Cancelled', 'slate'],
    ['failed', 'Run Failed', 'red'],
    ['completed', 'Run Completed', 'green'],
  ])('run chip for %j', (status, label, tone) => expect(run_chip(status ? { status } : null)).toEqual({ label, tone }));

  it.each([
    [false, null, 'Ready to Start', 'Type anything below'],
    [true, null, 'Conversation Workspace', 'Send a message to route work'],
    [true, '', 'Conversation Workspace', ''],
  ])('texts with conversation %s and subtitle %j', (has, subtitle, label, start) => {
    const t = header_texts(has, subtitle);
    expect(t.label).toBe(label);
    expect(t.subtitle.startsWith(start)).toBe(true);
    if (start === '') expect(t.subtitle).toBe('');
  });
});

describe('search results', () => {
  const one = { title: 't', url: 'https://a.com/x', snippet: 's' };
  it.each([
    [
      JSON.stringify([one, { ...one, image_url: null }, { ...one, image_url: 'https://i' }]),
      [
        { ...one, image_url: null },
        { ...one, image_url: null },
        { ...one, image_url: 'https://i' },
      ],
    ],
    [JSON.stringify([one]) + '\nThanks', null],
    [JSON.stringify([{ title: 't', url: 'u' }]), null],
    [JSON.stringify([{ ...one, image_url: 3 }]), null],
    [JSON.stringify({ one }), null],
    ['[]', []],
  ])('%j', (content, results) => expect(read_search_results(content)).toEqual(results));

  it.each([
    ['https://example.com/a/b', 'example.com'],
    ['example.com/path', 'Link'],
    ['a/b/c', 'c'],
  ])('host of %s is %s', (url, host) => expect(result_host(url)).toBe(host));
});

describe('url safety', () => {
  it.each([
    ['https://a.b/c', 'https://a.b/c', 'https://a.b/c'],
    ['HTTP://a', 'HTTP://a', 'HTTP://a'],
    ['mailto:x@y.z', 'mailto:x@y.z', null],
    ['javascript:alert(1)', null, null],
    [' JavaScript:alert(1)', null, null],
    ['data:text/html,<script>', null, null],
    ['data:image/png;base64,AAAA', null, 'data:image/png;base64,AAAA'],
    ['/api/x', null, null],
    ['vbscript:x', null, null],
  ])('%j: link %j, image %j', (url, link, image) => {
    expect(safe_link_url(url)).toBe(link);
    expect(safe_image_url(url)).toBe(image);
  });
});

describe('composer rules', () => {
  it.each([
    ['', 1],
    ['a\nb\nc', 3],
    ['\n'.repeat(11), 8],
  ])('rows for %j is %d', (text, rows) => expect(input_rows(text)).toBe(rows));

  it.each([
    [
      { has_work_item: true, artifact_count: 2, sending: true, has_conversation: true },
      'Your next message will include the active work item as structured coordination context.',
    ],
    [
      { has_work_item: false, artifact_count: 2, sending: true, has_conversation: true },
      'Your next message will include 2 selected artifact(s) as structured context.',
    ],
    [
      { has_work_item: false, artifact_count: 0, sending: true, has_conversation: true },
      'Kelvarin is processing the current request.',
    ],
    [
      { has_work_item: false, artifact_count: 0, sending: false, has_conversation: true },
      'Conversation is active. Trace events will appear automatically.',
    ],
    [
      { has_work_item: false, artifact_count: 0, sending: false, has_conversation: false },
      'A new conversation will be created automatically when you send.',
    ],
  ])('status %#', (state, text) => expect(composer_status(state)).toBe(text));

  it('cycles the placeholder triple of the conversation state', () => {
    expect([0, 1, 2, 3].map((c) => placeholder_for_cycle(c, false))).toEqual([
      'Type anything to start a new conversation...',
      'Ask a question, plan a task, or explore an idea...',
      'Drop a request and Kelvarin will route it...',
      'Type anything to start a new conversation...',
    ]);
    expect(placeholder_for_cycle(4, true)).toBe('Request a follow-up, summary, or next step...');
  });

  it('types and deletes by whole characters, ending empty', () => {
    const steps = placeholder_steps('a😀b');
    expect(steps.map((s) => s[0])).toEqual(['a', 'a😀', 'a😀b', 'a😀', 'a', '']);
    expect(steps.map((s) => s[1])).toEqual([38, 38, 1288, 24, 24, 244]);
  });

  it('schedules a round of texts one after the other, each empty outside its cycle', () => {
    // 'ab': type 38, 38 + 1250, delete 24, 24 + 220 -> 1594 ms; '😀': 38 + 1250, 24 + 220 -> 1532 ms.
    const { period, shown } = placeholder_schedule(['ab', '😀', 'ab']);
    expect(period).toBe(1594 + 1532 + 1594);
    expect(shown).toEqual([
      [
        [0, 1],
        [38, 2],
        [1326, 1],
        [1350, 0],
      ],
      [
        [0, 0],
        [1594, 1],
        [2882, 0],
      ],
      [
        [0, 0],
        [3126, 1],
        [3164, 2],
        [4452, 1],
        [4476, 0],
      ],
    ]);
    expect(placeholder_triple(true)[0]).toBe('Ask Kelvarin to analyze, automate, or explain...');
  });

  it.each([
    ['a.png', 'image/png'],
    ['A.PNG', 'image/png'],
    ['notes.txt', 'text/plain'],
    ['doc.pdf', 'application/pdf'],
    ['README', 'application/octet-stream'],
    ['.bashrc', 'application/octet-stream'],
    ['x.unknownext', 'application/octet-stream'],
    ['x.constructor', 'application/octet-stream'],
  ])('media type of %s is %s', (name, type) => expect(guess_media_type(name)).toBe(type));
});
