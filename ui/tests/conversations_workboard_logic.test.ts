// The workboard's exact texts and moves: card metadata, presets by mode and kind, the work item a
// mode makes, the workbench and composer prompt buttons, the selection toggle and the session list.
import { describe, expect, it } from 'vitest';
import {
  artifact_body,
  artifact_kind_badge,
  artifact_surface_preset,
  close_workspace_session,
  initial_surface_mode,
  latest_run_facts,
  parse_runtime_metadata,
  push_workspace_session,
  remove_selected_artifact,
  session_label,
  suggested_moves,
  sync_active_session,
  toggle_selected_artifact,
  work_item_from_artifact,
  WORK_ITEM_STATUS_TONES,
  workbench_prompt_buttons,
  workspace_card_domain,
} from '@/routes/conversations/logic/workboard';
import { colour_for } from '@/components/colour_table';
import type { Artifact } from '@/state/records';

const art = (id: string, kind = 'note', extra: Partial<Artifact> = {}): Artifact => ({
  id,
  conversation_id: '7',
  execution_run_id: null,
  domain: null,
  step_text: null,
  kind,
  label: `A${id}`,
  content: null,
  file_path: null,
  content_type: null,
  metadata_json: null,
  created_at: '2026-03-01 10:00:00',
  ...extra,
});

describe('latest run block', () => {
  it.each([
    ['absent', null, []],
    ['not JSON', '{oops', []],
    ['not an object', '[1]', []],
    ['no run id', '{"latest_run_status":"completed","latest_response_excerpt":"x"}', []],
    ['run id only', '{"latest_run_id":12}', ['Run #12']],
    ['empty artifact list', '{"latest_run_id":12,"latest_artifact_ids":[]}', ['Run #12']],
    [
      'three artifacts and time',
      '{"latest_run_id":12,"latest_artifact_ids":[1,2,3],"last_executed_at":"2026-03-01 09:00:00"}',
      ['Run #12', '3 artifact(s)', '2026-03-01 09:00:00'],
    ],
    ['blank time', '{"latest_run_id":12,"last_executed_at":"  "}', ['Run #12']],
    ['64-bit id keeps its digits', '{"latest_run_id":7290123456789012345}', ['Run #7290123456789012345']],
    ['wrong type', '{"latest_run_id":"12"}', []],
  ])('%s', (_name, json, facts) => {
    expect(latest_run_facts(parse_runtime_metadata(json))).toEqual(facts);
  });

  it.each([
    ['done', 'emerald'],
    ['completed', 'emerald'],
    ['in_progress', 'blue'],
    ['running', 'blue'],
    ['queued', 'amber'],
    ['blocked', 'amber'],
    ['Done', 'amber'],
    ['', 'amber'],
  ])('status %s is %s', (status, tone) => expect(colour_for(WORK_ITEM_STATUS_TONES, status)).toBe(tone));
});

describe('artifact surface presets', () => {
  it.each([
    [
      'summary',
      'image',
      'Summary Surface',
      'Summarize the selected artifact and tell me what matters most.',
      'Create Summary',
      'summarize',
    ],
    [
      'Summary',
      'file',
      'Summary Surface',
      'Summarize the selected artifact and tell me what matters most.',
      'Create Summary',
      'summarize',
    ],
    [
      'unknown',
      'note',
      'Summary Surface',
      'Summarize the selected artifact and tell me what matters most.',
      'Create Summary',
      'summarize',
    ],
    [
      'review',
      'file',
      'Review Surface',
      'Review the selected file and identify the most important details, risks, or follow-up questions.',
      'Start Review',
      'fact_check',
    ],
    [
      'review',
      'image',
      'Review Surface',
      'Review the selected screenshot carefully and call out important details, issues, or anomalies.',
      'Start Review',
      'fact_check',
    ],
    [
      'review',
      'Image',
      'Review Surface',
      'Review the selected artifact and tell me what stands out, what matters, and what needs attention.',
      'Start Review',
      'fact_check',
    ],
    [
      'handoff',
      'image',
      'Handoff Surface',
      'Turn the selected artifact into a clean handoff with context, key details, and the recommended next action.',
      'Create Handoff',
      'forward_to_inbox',
    ],
    [
      'compare',
      'file',
      'Compare Surface',
      'Compare the selected artifacts and explain the important differences, shared patterns, and best next step.',
      'Compare Artifacts',
      'compare',
    ],
  ])('%s / %s', (mode, kind, title, prompt, action, icon) => {
    const p = artifact_surface_preset(mode, kind);
    expect([p.title, p.prompt, p.action_label, p.icon]).toEqual([title, prompt, action, icon]);
  });

  it('descriptions', () => {
    expect(artifact_surface_preset('summary', 'x').description).toBe(
      'Condense the artifact into the shortest useful understanding before you branch into deeper work.',
    );
    expect(artifact_surface_preset('review', 'x').description).toBe(
      'Use this when you want a grounded read on what matters, what looks wrong, or what deserves attention in the artifact.',
    );
    expect(artifact_surface_preset('handoff', 'x').description).toBe(
      'Package this artifact into a reusable handoff for the next agent, workflow, or human reviewer.',
    );
    expect(artifact_surface_preset('compare', 'x').description).toBe(
      'Turn the selected artifacts into a comparison task instead of relying on a generic follow-up in chat.',
    );
  });

  it.each([
    [
      'handoff with the shown one selected',
      'handoff',
      art('5', 'image', { domain: 'desktop', label: 'Shot' }),
      [art('9'), art('5')],
      {
        title: 'Handoff: Shot',
        surface_kind: 'handoff',
        assigned_domain: 'desktop',
        source_artifact_ids: ['9', '5'],
        prompt: 'Turn the selected artifact into a clean handoff with context, key details, and the recommended next action.',
      },
    ],
    [
      'nothing selected, no domain',
      'summary',
      art('5', 'note', { label: 'N' }),
      [],
      { title: 'Summary: N', surface_kind: 'summary', assigned_domain: null, source_artifact_ids: [] },
    ],
    [
      'unknown mode keeps its key, summary texts',
      'in_depth',
      art('5', 'file', { label: 'F' }),
      [],
      {
        title: 'In Depth: F',
        surface_kind: 'in_depth',
        brief: artifact_surface_preset('summary', 'file').description,
        prompt: 'Summarize the selected artifact and tell me what matters most.',
      },
    ],
    [
      'compare with nothing else selected',
      'compare',
      art('5', 'file', { label: 'F' }),
      [art('5')],
      { title: 'Compare: F', source_artifact_ids: ['5'] },
    ],
  ])('work item from an artifact: %s', (_name, mode, shown, selected, expected) => {
    expect(work_item_from_artifact(mode, shown, selected)).toMatchObject({ conversation_id: '7', ...expected });
  });

  it.each([
    [[], 'summary'],
    [[art('5')], 'summary'],
    [[art('5'), art('6')], 'compare'],
  ])('initial mode with %j', (selected, mode) => expect(initial_surface_mode('5', selected)).toBe(mode));
});

describe('prompt buttons', () => {
  it.each([
    ['image, alone', 'image', false, ['Summarize', 'Analyze Screenshot']],
    ['file, with others', 'file', true, ['Summarize', 'Read File', 'Compare Selected']],
    ['Image in capitals', 'Image', false, ['Summarize']],
  ])('workbench: %s', (_name, kind, others, labels) => {
    expect(workbench_prompt_buttons(kind, others).map((b) => b.label)).toEqual(labels);
  });

  it('workbench prompts', () => {
    const prompts = Object.fromEntries(workbench_prompt_buttons('image', true).map((b) => [b.label, [b.icon, b.prompt]]));
    expect(prompts).toEqual({
      Summarize: ['summarize', 'Summarize the selected artifact and tell me what matters most.'],
      'Analyze Screenshot': [
        'image_search',
        'Analyze the selected screenshot and describe what is visible, important, or unusual.',
      ],
      'Compare Selected': ['compare', 'Compare the selected artifacts and explain the important differences.'],
    });
    expect(workbench_prompt_buttons('file', false)[1]).toEqual({
      label: 'Read File',
      icon: 'description',
      prompt: 'Read the selected file and summarize its contents.',
    });
  });

  it.each([
    ['none', [], []],
    ['image', ['image'], ['Summarize It', 'Analyze Screenshot', 'Turn Into Task']],
    ['file', ['file'], ['Summarize It', 'Read File', 'Turn Into Task']],
    ['record', ['record'], ['Summarize It', 'Extract Facts', 'Turn Into Task']],
    ['note', ['note'], ['Summarize It', 'Turn Into Task']],
    ['link', ['link'], ['Summarize It', 'Turn Into Task']],
    ['supervisor_result', ['supervisor_result'], ['Summarize It', 'Turn Into Task']],
    ['two', ['image', 'note'], ['Compare Selected', 'Synthesize Report', 'Plan Next Step']],
    ['three', ['file', 'file', 'file'], ['Compare Selected', 'Synthesize Report', 'Plan Next Step']],
  ])('composer moves: %s', (_name, kinds, labels) => {
    expect(suggested_moves(kinds.map((kind) => ({ kind }))).map((m) => m.label)).toEqual(labels);
  });

  it('composer move texts', () => {
    const one = suggested_moves([{ kind: 'record' }]);
    expect(one.map((m) => [m.icon, m.prompt])).toEqual([
      ['summarize', 'Summarize the selected artifact and tell me what matters most.'],
      ['fact_check', 'Extract the key facts from the selected artifact in a concise list.'],
      ['alt_route', 'Use the selected artifact as context and help me decide the best next action.'],
    ]);
    expect(suggested_moves([{ kind: 'x' }, { kind: 'y' }]).map((m) => [m.icon, m.prompt])).toEqual([
      ['compare', 'Compare the selected artifacts and explain the important differences.'],
      ['auto_awesome', 'Synthesize the selected artifacts into one clear report with the key takeaways.'],
      ['account_tree', 'Use the selected artifacts as context and propose the best next step.'],
    ]);
  });
});

describe('artifacts', () => {
  it.each([
    ['image', 'Image'],
    ['file', 'File'],
    ['link', 'Link'],
    ['record', 'Record'],
    ['note', 'Note'],
    ['supervisor_result', 'Note'],
    ['Image', 'Note'],
    ['constructor', 'Note'],
  ])('kind %s shows %s', (kind, caption) => expect(artifact_kind_badge(kind).caption).toBe(caption));

  it('the toggle removes by id keeping order, and appends at the end', () => {
    const a = art('1'),
      b = art('2'),
      c = art('3');
    let sel = toggle_selected_artifact([], a);
    sel = toggle_selected_artifact(sel, b);
    expect(toggle_selected_artifact(sel, a).map((x) => x.id)).toEqual(['2']);
    expect(toggle_selected_artifact(toggle_selected_artifact(sel, a), a).map((x) => x.id)).toEqual(['2', '1']);
    expect(remove_selected_artifact([a, b, c], '2').map((x) => x.id)).toEqual(['1', '3']);
    expect(remove_selected_artifact([a], '1')).toEqual([]);
  });

  it.each([
    ['path', { file_path: 'a.png', content: 'x' }, 'path'],
    ['blank path, content', { file_path: '   ', content: 'x' }, 'content'],
    ['blank both', { file_path: null, content: ' \n' }, null],
  ])('card body: %s', (_name, fields, body) => expect(artifact_body(fields)).toBe(body));

  it.each([
    [null, 'general'],
    ['   ', 'general'],
    ['desktop_control', 'desktop control'],
    ['web', 'web'],
  ])('composer card domain %j', (domain, shown) => expect(workspace_card_domain(domain)).toBe(shown));
});

describe('workspace sessions', () => {
  it('opening the same session twice keeps one tab; work item 5 and artifact 5 are two', () => {
    let s = push_workspace_session([], 'work-item:5');
    s = push_workspace_session(s, 'artifact:5');
    s = push_workspace_session(s, 'work-item:5');
    expect(s).toEqual(['work-item:5', 'artifact:5']);
  });

  it.each([
    [
      'active closed: first remaining',
      ['work-item:1', 'artifact:2', 'artifact:3'],
      'artifact:2',
      'artifact:2',
      ['work-item:1', 'artifact:3'],
      'work-item:1',
    ],
    ['active first closed: the next', ['work-item:1', 'artifact:2'], 'work-item:1', 'work-item:1', ['artifact:2'], 'artifact:2'],
    [
      'inactive closed',
      ['work-item:1', 'artifact:2', 'artifact:3'],
      'artifact:3',
      'work-item:1',
      ['artifact:2', 'artifact:3'],
      'artifact:3',
    ],
    ['the only tab', ['artifact:2'], 'artifact:2', 'artifact:2', [], null],
  ] as const)('close: %s', (_name, sessions, active, closed, left, next) => {
    expect(close_workspace_session(sessions, active, closed)).toEqual({ sessions: left, active: next });
  });

  it.each([
    [[], 'artifact:1', null],
    [['artifact:1', 'work-item:2'], null, 'artifact:1'],
    [['artifact:1', 'work-item:2'], 'work-item:9', 'artifact:1'],
    [['artifact:1', 'work-item:2'], 'work-item:2', 'work-item:2'],
  ] as const)('sync %j / %s', (sessions, active, expected) => expect(sync_active_session(sessions, active)).toBe(expected));

  it.each([
    ['work-item:4', 'Fix it'],
    ['work-item:42', 'Work Item 42'],
    ['artifact:5', 'A5'],
    ['artifact:6', 'Artifact 6'],
  ] as const)('label of %s', (key, label) => {
    expect(session_label(key, [{ id: '4', title: 'Fix it' }], [art('5')])).toBe(label);
  });
});
