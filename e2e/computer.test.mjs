// The Computer page against the real program and the real desktop tool on an X server: the engine
// runs as the command line's one-shot query in the program's own folder (the same database), so
// the page and the desktop-action gate meet only through the stored session, as they do in use.
// Run through scripts/with_desktop.sh.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, callApi, openApp, problems, screenshot, sharedProgram } from './harness.mjs';

const run = promisify(execFile);

const WAIT_GOAL = 'please wait on the desktop for a while';
const shared = sharedProgram({
  fake: {
    models: ['qwen2.5:7b-instruct'],
    rules: [
      // The long action: the desktop tool's own wait, 20 s unless something stops it.
      { path: '/api/chat', contains: 'GOAL: ' + WAIT_GOAL, content: '{"tool":"os_tool","input":{"action":"wait","milliseconds":20000}}', times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + WAIT_GOAL, content: '{"tool":"os_tool","input":{"action":"list_windows"}}', times: 1 },
    ],
  },
});

let seeded = false;
/** Gives the desktop supervisor the desktop tool (no page edits links yet), once. */
async function seedDesktopTool() {
  if (seeded) return;
  assert.ok(process.env.DISPLAY, 'these tests drive the real desktop tool: run them through scripts/with_desktop.sh');
  await run('sqlite3', [
    '-cmd',
    '.timeout 10000',
    shared.app.dir + '/kelvarin.db',
    `INSERT INTO agents (id, name, description, domain) VALUES (9100000000000000001, 'Desktop Operator', 'Runs desktop actions', 'desktop');
     INSERT INTO agent_tools (id, agent_id, tool_id) SELECT 9100000000000000002, 9100000000000000001, id FROM tools WHERE name = 'os_tool';
     INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT 9100000000000000003, id, 9100000000000000001 FROM supervisors WHERE domain = 'desktop';`,
  ]);
  seeded = true;
}

/** One engine request through the command line; resolves with its final reply. */
async function ask(query) {
  const { stdout } = await run(KELVARIN, [query], {
    cwd: shared.app.dir,
    env: { ...process.env, OLLAMA_HOST: shared.fake.url },
    timeout: 120000,
    maxBuffer: 16 * 1024 * 1024,
  });
  const at = stdout.indexOf('FINAL RESULT:');
  assert.notEqual(at, -1, stdout);
  return stdout.slice(at + 'FINAL RESULT:'.length).trim();
}

async function session(page) {
  const { status, body } = await callApi(page, 'load_computer_supervision');
  assert.equal(status, 200, JSON.stringify(body));
  return body;
}

/** The page's problems, less loads cut short by openApp's second navigation and `expected`. */
function unexpected(record, expected = []) {
  return problems(record).filter((p) => !p.endsWith('net::ERR_ABORTED') && !expected.some((e) => p.includes(e)));
}

async function click(page, name) {
  await page.getByRole('button', { name, exact: true }).click();
}

const APPROVAL = "Approval required before 'os_tool' can run.";
const SCREENSHOT = 'take a screenshot of my desktop';

test('an approval session holds the action, shows it, runs it once when approved, then asks again; rejecting ends it', async () => {
  await seedDesktopTool();
  const { page, context, record } = await openApp(shared, '/computer');
  try {
    await click(page, 'Start Approval Session');
    await page.locator('[data-session-badge="approval_session"]').waitFor();

    const held = await ask(SCREENSHOT);
    assert.ok(held.startsWith(APPROVAL), held);
    const pending = await session(page);
    assert.equal(pending.approval_state, 'pending');
    // The page shows that exact action (it looks again by itself while a session runs).
    const shown = page.locator('[data-pending-action]');
    await shown.waitFor();
    assert.equal(await shown.textContent(), pending.pending_action);
    assert.equal(pending.pending_action, 'os_tool -> screenshot');
    assert.equal(await page.locator('[data-box="pending-status"] p').last().textContent(), 'Waiting: os_tool');
    await screenshot(page, 'computer-pending');

    await click(page, 'Approve Next Action');
    await page.locator('[data-no-pending]').waitFor();
    assert.equal((await session(page)).approval_state, 'approved_once');

    const ran = await ask(SCREENSHOT);
    assert.ok(ran.startsWith('Captured a desktop screenshot at '), ran);
    const after = await session(page);
    assert.equal(after.action_count, 1);
    assert.equal(after.approval_state, 'idle');
    await page.locator('[data-box="actions-used"]').getByText('1', { exact: true }).waitFor();

    // The approval was used up: the next action asks again.
    assert.ok((await ask(SCREENSHOT)).startsWith(APPROVAL));
    await page.locator('[data-pending-action]').waitFor();
    await click(page, 'Reject Pending Action');
    await page.locator('[data-no-pending]').waitFor();
    const rejected = await session(page);
    assert.equal(rejected.approval_state, 'idle');
    assert.equal(rejected.pending_action, '');
    assert.equal(rejected.session_note, 'Pending computer action was rejected. Kelvarin should propose a new action before trying again.');
    assert.equal(rejected.action_count, 1);
    assert.deepEqual(unexpected(record), []);
  } finally {
    await context.close();
  }
});

test('a trusted session runs actions up to the limit, then refuses; a limit of 0 is refused with its reason', async () => {
  await seedDesktopTool();
  const { page, context, record } = await openApp(shared, '/computer');
  try {
    await page.locator('select[data-field="computer_supervision_mode"]').selectOption('trusted_auto_run');
    const limit = page.locator('input[data-field="computer_supervision_max_actions"]');
    await limit.fill('0');
    await limit.press('Enter');
    await page.locator('[data-refusal="computer_supervision_max_actions"]').getByText('Maximum actions per session must be a whole number of at least 1.').waitFor();
    await limit.fill('2');
    await limit.press('Tab');
    await page.locator('[data-refusal]').waitFor({ state: 'detached' });
    const timeout = page.locator('input[data-field="computer_supervision_session_timeout_ms"]');
    await timeout.fill('5000');
    await timeout.press('Tab');
    await page.locator('[data-refusal="computer_supervision_session_timeout_ms"]').waitFor();
    await screenshot(page, 'computer-refusal');
    await timeout.fill('600000');
    await timeout.press('Tab');
    await page.locator('[data-refusal]').waitFor({ state: 'detached' });

    await click(page, 'Start Trusted Session');
    await page.locator('[data-session-badge="trusted_session"]').waitFor();
    const stored = await session(page);
    assert.equal(stored.mode, 'trusted_auto_run');
    assert.equal(stored.max_actions, 2);
    assert.equal(stored.session_timeout_ms, 600000);

    for (let i = 1; i <= 2; i++) {
      const reply = await ask(SCREENSHOT);
      assert.ok(reply.startsWith('Captured a desktop screenshot at '), reply);
    }
    const refused = await ask(SCREENSHOT);
    assert.match(refused, /limit/i);
    assert.equal((await session(page)).action_count, 2);
    await page.locator('[data-box="actions-used"]').getByText('2', { exact: true }).waitFor();
    assert.deepEqual(unexpected(record, ['/api/save_setting 400', 'status of 400 (Bad Request)']), []);
  } finally {
    await click(page, 'End Session');
    await context.close();
  }
});

test('emergency stop ends a running desktop action within a second and refuses the next one', async () => {
  await seedDesktopTool();
  const { page, context, record } = await openApp(shared, '/computer');
  try {
    await page.locator('select[data-field="computer_supervision_mode"]').selectOption('trusted_auto_run');
    await click(page, 'Start Trusted Session');
    await page.locator('[data-session-badge="trusted_session"]').waitFor();

    const started = Date.now();
    const reply = ask(WAIT_GOAL);
    const modelCalls = async () => {
      const requests = await (await fetch(shared.fake.url + '/_fake/requests')).json();
      return requests.filter((r) => r.path === '/api/chat' && r.body.includes(WAIT_GOAL)).length;
    };
    // Wait until the engine is inside the 20 s action (its first model answer was the wait).
    while ((await modelCalls()) < 1) {
      assert.ok(Date.now() - started < 60000, 'the engine never asked the model');
      await new Promise((r) => setTimeout(r, 50));
    }
    await new Promise((r) => setTimeout(r, 300));
    const stopAt = Date.now();
    await click(page, 'Emergency Stop');
    // The loop asks the model again as soon as the action has ended.
    while ((await modelCalls()) < 2) {
      assert.ok(Date.now() - stopAt < 20000, 'the action was not stopped');
      await new Promise((r) => setTimeout(r, 20));
    }
    const tookMs = Date.now() - stopAt;
    assert.ok(tookMs < 1000, `the action went on for ${tookMs} ms after the stop`);
    const text = await reply;
    await page.locator('[data-session-badge="emergency_stopped"]').waitFor();

    const { rows } = await trace(WAIT_GOAL);
    const failed = rows.filter((r) => r.event_type === 'tool_completed' && r.status === 'failed');
    assert.equal(failed.length, 1, JSON.stringify(rows));
    assert.match(failed[0].details, /Emergency stop engaged while the desktop action ran/);
    const blocked = rows.filter((r) => r.event_type === 'tool_blocked');
    assert.equal(blocked.length, 1, JSON.stringify(rows));
    assert.match(blocked[0].message, /^Computer supervision is in emergency stop\./);
    assert.ok(text.length > 0);
    await screenshot(page, 'computer-stopped');
    await page.locator('[data-page]').evaluate((e) => e.scrollTo(0, 0));
    await screenshot(page, 'computer-overview');
    assert.deepEqual(unexpected(record), []);
  } finally {
    await click(page, 'End Session');
    await context.close();
  }
});

/** The trace events of the newest run of `query`. */
async function trace(query) {
  const { stdout } = await run('sqlite3', [
    '-json',
    '-cmd',
    '.timeout 10000',
    shared.app.dir + '/kelvarin.db',
    `SELECT e.event_type, e.status, e.message, e.details FROM execution_events e
       WHERE e.run_id = (SELECT id FROM execution_runs WHERE user_query = '${query.replaceAll("'", "''")}' ORDER BY started_at DESC LIMIT 1)
       ORDER BY e.sequence`,
  ]);
  return { rows: stdout.trim() ? JSON.parse(stdout) : [] };
}
