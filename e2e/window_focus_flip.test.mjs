// The model types into the allowed terminal beside Kelvarin's window face, under an X server of
// the test's own, while the keys' way is disturbed: a program of the test's own flips the focus
// between the terminal and Kelvarin every 15 ms, or the window manager's switcher holds the
// keyboard after alt+tab. No key reaches Kelvarin (no message, conversation or run of its own
// appears there), and the terminal holds exactly what the tool reports typed.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, QUIET_DESKTOP_ENV, runSql, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, until } from './private_display.mjs';
import { runEvents, sqlValue } from './window_face.mjs';

const run = promisify(execFile);
const GOAL = 'please fill the terminal on the desktop';
const LINE = 'bbbbbbbbbbbbbbb\n';
const TEXT = LINE.repeat(20);
const call = (input) => JSON.stringify({ tool: 'os_tool', input });
const DONE = JSON.stringify({ status: 'completed', summary: 'Done.', evidence: [], verified: true });

// What the inputs report typed: the whole text, or the count a failure names.
function reportedTyped(events) {
  return events.reduce((sum, e) => {
    if (e.status === 'completed') return sum + (JSON.parse(e.details).typed_chars ?? 0);
    const details = e.details ?? '';
    const after = /after (\d+) of \d+ characters/.exec(details) ?? /(\d+) of \d+ characters went to/.exec(details);
    return sum + (after ? Number(after[1]) : 0);
  }, 0);
}

// Runs GOAL from the command line, the fake model answering with `steps` (os_tool inputs) in
// turn, with Kelvarin's window face and a recording terminal on a private display. `disturb`
// starts the test's own disturbance and returns what ends it; `check` is handed the run's tool
// events, the terminal's byte count and Kelvarin's database.
async function typeIntoTerminal(steps, disturb, check) {
  const x = await privateDisplay();
  const fake = await startFakeModelServer({
    models: ['qwen2.5:7b-instruct'],
    rules: [
      ...steps.map((input) => ({ path: '/api/chat', contains: 'GOAL: ' + GOAL, content: call(input), times: 1 })),
      { path: '/api/chat', contains: 'GOAL: ' + GOAL, content: DONE },
    ],
  });
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-flip-'));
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
    ["UPDATE settings SET value = 'trusted_auto_run' WHERE key = 'computer_supervision_mode'", []],
    ["UPDATE settings SET value = 'trusted_session' WHERE key = 'computer_session_state'", []],
    ["UPDATE settings SET value = '50' WHERE key = 'computer_supervision_max_actions'", []],
    ["UPDATE settings SET value = ? WHERE key = 'computer_session_started_at'", [new Date().toISOString()]],
  ]);
  await seeder.stop();
  const env = { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url };
  const windowFace = spawn(KELVARIN, [], { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  windowFace.stdout.on('data', (d) => (output += d));
  windowFace.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => windowFace.on('exit', resolve));
  const keys = join(dir, 'terminal.keys');
  const terminal = spawn(
    'xterm',
    ['-T', 'Allowed Target', '-geometry', '60x8+700+500', '-e', 'sh', '-c', `stty raw -echo; exec cat > '${keys}'`],
    { env: x.env, stdio: 'ignore' },
  );
  const xdo = (...args) => run('xdotool', args, { env: x.env });
  const found = async (name) => {
    const { stdout } = await xdo('search', '--onlyvisible', '--name', name).catch(() => ({ stdout: '' }));
    const ids = stdout.trim().split('\n').filter(Boolean);
    return ids.length === 1 && ids[0];
  };
  let stopDisturbing;
  try {
    const kelvarin = await until(() => found('^Kelvarin$'), 60000, 'the window');
    const target = await until(() => found('^Allowed Target$'), 30000, 'the terminal');
    await until(() => ({ ok: statSync(keys, { throwIfNoEntry: false }) !== undefined }), 30000, 'the recording');
    stopDisturbing = disturb({ kelvarin, target, env: x.env });
    const cli = spawn(KELVARIN, [GOAL], { cwd: dir, env });
    let printed = '';
    for (const stream of [cli.stdout, cli.stderr]) stream.on('data', (d) => (printed += d));
    assert.equal(await new Promise((resolve) => cli.on('exit', resolve)), 0, printed);
    stopDisturbing();

    const events = await runEvents(dir, GOAL, { columns: 'event_type, status, details', types: ['tool_completed', 'tool_blocked'] });
    assert.ok(events.length > 0, printed);
    // Nothing of Kelvarin's own: no message, no conversation but the command line's, no run but the model's.
    assert.equal(await sqlValue(dir, 'SELECT count(*) FROM messages'), '0', output.slice(-2000));
    assert.equal(await sqlValue(dir, 'SELECT group_concat(title) FROM conversations'), 'CLI Conversation');
    assert.equal(await sqlValue(dir, 'SELECT group_concat(user_query) FROM execution_runs'), GOAL);
    // The terminal gets exactly what was reported typed: nothing unreported, nothing lost.
    const typed = reportedTyped(events);
    const received = () => statSync(keys).size;
    await until(() => ({ ok: received() >= typed }), 10000, `${typed} bytes in the terminal`).catch(() => {});
    assert.equal(received(), typed, `${received()} bytes received, ${typed} reported typed: ${JSON.stringify(events)}`);
    await check(events);
  } finally {
    stopDisturbing?.();
    terminal.kill('SIGTERM');
    if (windowFace.exitCode === null) windowFace.kill('SIGTERM');
    await exited;
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

test("a focus flipping to Kelvarin's window during long typed inputs leaves nothing in Kelvarin", async () => {
  await typeIntoTerminal(
    Array.from({ length: 10 }, () => ({ action: 'type_text', text: TEXT })),
    ({ kelvarin, target, env }) => {
      // A hostile program of the test's own, played against the supervision: it asks the window
      // manager to activate one, then the other, while the agent types.
      const flip = `while :; do xdotool windowactivate ${target}; sleep 0.015; xdotool windowactivate ${kelvarin}; sleep 0.015; done`;
      const flipper = spawn('sh', ['-c', flip], { env, stdio: 'ignore' });
      return () => flipper.kill('SIGTERM');
    },
    async () => {},
  );
});

test('after alt+tab the terminal holds exactly what the tool reports typed', async () => {
  const steps = [{ action: 'hotkey', keys: ['alt', 'tab'] }];
  for (let n = 1; n <= 5; n++) steps.push({ action: 'type_text', text: `inject${n} now` });
  await typeIntoTerminal(
    steps,
    () => () => {},
    async (events) => {
      // Every input the model asked for was answered, in words where it did not go out whole.
      assert.equal(events.length, steps.length, JSON.stringify(events));
      for (const e of events.filter((e) => e.status !== 'completed')) assert.ok(e.details, JSON.stringify(e));
    },
  );
});
