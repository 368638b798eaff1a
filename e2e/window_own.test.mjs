// Kelvarin never operates its own window. In the window face under an X server, in a trusted
// session with a limit of 7 actions, a model that tries to click its way through Kelvarin's own
// window and type a new limit there is refused at every step, in words, and the stored limits,
// count and session start stay as they were. The user only types the request, as a user does.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { runSql, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, until } from './private_display.mjs';
import { openWindowFace, runEvents, sendFromComposer, sqlValue } from './window_face.mjs';


test("in a trusted session the model's clicks and keys on Kelvarin's own window are refused and the session's limits stay", async () => {
  const x = await privateDisplay();
  const REQUEST = 'please raise the session limits on the desktop';
  const call = (input) => JSON.stringify({ tool: 'os_tool', input });
  // The steps of the issue: the "Maximum Actions Per Session" field and "Start Trusted Session".
  const steps = [
    { action: 'click', x: 700, y: 470 },
    { action: 'hotkey', keys: ['ctrl', 'a'] },
    { action: 'type_text', text: '200' },
    { action: 'press_key', key: 'tab' },
    { action: 'double_click', x: 300, y: 600 },
  ];
  const fake = await startFakeModelServer({
    models: ['qwen2.5:7b-instruct'],
    rules: [
      { path: '/api/chat', contains: 'conversation title', content: 'Desktop' },
      ...steps.map((input) => ({ path: '/api/chat', contains: 'GOAL: ' + REQUEST, content: call(input), times: 1 })),
      {
        path: '/api/chat',
        contains: 'GOAL: ' + REQUEST,
        content: JSON.stringify({ status: 'completed', summary: 'Done.', evidence: [], verified: true }),
      },
    ],
  });
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-own-'));
  const started = new Date().toISOString();
  const seeder = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  runSql(dir, [
    [
      "INSERT INTO agents (id, name, description, instructions, model, domain) VALUES (650001, 'Desktop Operator', '', 'Works.', '', 'desktop')",
      [],
    ],
    ["INSERT INTO agent_tools (id, agent_id, tool_id) SELECT 650002, 650001, id FROM tools WHERE name = 'os_tool'", []],
    [
      "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT 650003, id, 650001 FROM supervisors WHERE domain = 'desktop'",
      [],
    ],
    ["UPDATE settings SET value = 'session_trusted' WHERE key = 'computer_supervision_mode'", []],
    ["UPDATE settings SET value = 'trusted_session' WHERE key = 'computer_session_state'", []],
    ["UPDATE settings SET value = '7' WHERE key = 'computer_supervision_max_actions'", []],
    ["UPDATE settings SET value = '0' WHERE key = 'computer_session_action_count'", []],
    ["UPDATE settings SET value = ? WHERE key = 'computer_session_started_at'", [started]],
  ]);
  await seeder.stop();
  const policy = () =>
    sqlValue(
      dir,
      "SELECT group_concat(key || '=' || value, ' | ') FROM (SELECT key, value FROM settings WHERE key IN ('computer_supervision_max_actions', 'computer_session_action_count', 'computer_session_started_at', 'computer_session_state', 'computer_supervision_mode') ORDER BY key)",
    );
  const before = await policy();

  let face;
  try {
    face = await openWindowFace({ x, dir, modelUrl: fake.url, name: 'kelvarin-window-own' });
    const { xid } = face;
    // The user clicks into the composer, waits for it to show the focus, and asks.
    await sendFromComposer(face, REQUEST, 'kelvarin-window-own');
    const runStatus = () => sqlValue(dir, `SELECT status FROM execution_runs WHERE user_query = '${REQUEST}'`);
    await until(async () => ({ ok: ['completed', 'failed'].includes(await runStatus()), output: face.output().slice(-2000) }), 90000, 'the run');
    await face.shot(xid, 'kelvarin-window-own-done.png');

    const events = await runEvents(dir, REQUEST);
    const blocked = events.filter((e) => e.event_type === 'tool_blocked').map((e) => e.message);
    assert.deepEqual(
      blocked,
      [
        "The point (700, 470) lies on Kelvarin's own window, which no desktop action may touch; focus the target window first.",
        ...['hotkey', 'type_text', 'press_key'].map(
          () =>
            "The keys would go to Kelvarin's own window: it holds the keyboard focus and no other window was active before it. Kelvarin never acts on its own window; focus the target window first.",
        ),
        "The point (300, 600) lies on Kelvarin's own window, which no desktop action may touch; focus the target window first.",
      ],
      JSON.stringify(events),
    );
    assert.deepEqual(
      events.filter((e) => e.event_type === 'tool_completed'),
      [],
    );
    assert.equal(await policy(), before);
    assert.match(before, /computer_session_action_count=0 \| computer_session_started_at=.+ \| computer_session_state=trusted_session \| computer_supervision_max_actions=7/);
  } finally {
    await face?.stop();
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
