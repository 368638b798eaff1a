// The Computer page beside the chat, against the real program and the real desktop tool on an X
// server: the user links the desktop tool in the workshops, types desktop requests into the chat's
// composer and approves, rejects or stops them on the Computer page in another tab of the same
// browser. Effects are read from the desktop and the trace (the screenshots the tool wrote, the
// trace events of each run), never from the tool's own answer. Run through scripts/with_desktop.sh.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, test } from 'node:test';
import { ask, callApi, eventually, runSql, screenshot, sharedProgram } from './harness.mjs';
import { call, click, desktopSupervisor, desktopToolLinked, linkDesktopTool, ofType, openChatAndComputer, session, trace, unexpected } from './computer_pages.mjs';
import { openTargetWindow, privateDisplay } from './private_display.mjs';

// A screen of this file's own: which window holds the focus, or lies at a point, is what these
// tests are about, and the desktop suites that share the session's display open windows of theirs.
const display = await privateDisplay();
process.env.DISPLAY = display.env.DISPLAY;
after(() => display.stop());

const run = promisify(execFile);

const SCREENSHOT = 'take a screenshot of my desktop';
const WAIT_GOAL = 'please wait on the desktop for a while';
const PAUSE_GOAL = 'please wait on the desktop for a good while';
const TYPE_GOAL = 'please type the cleanup command on the desktop';
const CLICK_GOAL = 'please click the window on the desktop';
// Text a model might type: a command, markup and a link, which the user must see as they are.
const TYPED = 'rm -rf ~/Documents\n**all** <b>gone</b> [ok](http://example.test)';
const TARGET_TITLE = 'Kelvarin Click Target';
const RECORDER_TITLE = 'Kelvarin Key Recorder';
// Keys are shown with the window they go to, as clicks are.
const TYPED_SHOWN = `os_tool -> type_text "rm -rf ~/Documents\\n**all** <b>gone</b> [ok](http://example.test)" in window "${TARGET_TITLE}" (xterm)`;
// A command with its dangerous tail pushed out of sight by a run of spaces.
const LONG_GOAL = 'please type the long command on the desktop';
const LONG_TEXT = 'echo hi' + ' '.repeat(250) + '; rm -rf ~';
const LONG_SHOWN = `os_tool -> type_text "echo hi" + 250 spaces + "; rm -rf ~" in window "${RECORDER_TITLE}" (xterm)`;
const HUGE_GOAL = 'please type the whole essay on the desktop';
const TYPE_ZZ_GOAL = 'please type zz on the desktop';
const HOTKEY_GOAL = 'please press the hotkey on the desktop';
const CLICK_RECORDER_GOAL = 'please click the recorder on the desktop';
// Typing while something else moves the focus: each action types its own letter 40 times.
const HOSTILE_LETTERS = 'abcdefghij'.split('');
const hostileGoal = (letter) => `please type the letter ${letter} on the desktop`;
const FINAL = JSON.stringify({ status: 'completed', summary: 'Desktop step finished.', evidence: [], verified: true });
const APPROVAL = "Approval required before 'os_tool' can run. Review the pending action in Computer Control, approve it, then continue.";
const AGENT = 'Desktop Operator';

// The program's own runtime folder, so the screenshots counted are this program's only.
const runtime = mkdtempSync(join(tmpdir(), 'kelvarin-runtime-'));
const shared = sharedProgram({
  env: { XDG_RUNTIME_DIR: runtime },
  fake: {
    models: ['qwen2.5:7b-instruct'],
    rules: [
      { path: '/api/chat', contains: 'conversation title', content: 'Desktop Control' },
      // "continue" after an approval: the model proposes the approved action again, then a new one.
      { path: '/api/chat', contains: 'GOAL: continue\\nTASK: ', content: call({ action: 'screenshot' }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: continue\\nTASK: ', content: call({ action: 'list_windows' }), times: 1 },
      // The long action: the desktop tool's own wait, 20 s unless something stops it.
      { path: '/api/chat', contains: 'GOAL: ' + WAIT_GOAL, content: call({ action: 'wait', milliseconds: 20000 }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + PAUSE_GOAL, content: call({ action: 'wait', milliseconds: 20000 }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + TYPE_GOAL, content: call({ action: 'type_text', text: TYPED }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + CLICK_GOAL, content: call({ action: 'click', x: 200, y: 150 }), times: 1 },
      // The long command, asked for and then, after the approval, asked for again on "continue".
      { path: '/api/chat', contains: 'GOAL: ' + LONG_GOAL, content: call({ action: 'type_text', text: LONG_TEXT }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: continue\\nTASK: ', content: call({ action: 'type_text', text: LONG_TEXT }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: continue\\nTASK: ', content: FINAL, times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + HUGE_GOAL, content: call({ action: 'type_text', text: 'word '.repeat(1000) }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + HUGE_GOAL, content: FINAL },
      // Each asked twice: refused under the allowlist, then run once the recorder is on it.
      ...[
        [TYPE_ZZ_GOAL, { action: 'type_text', text: 'zz' }],
        [HOTKEY_GOAL, { action: 'hotkey', keys: ['ctrl', 'd'] }],
        [CLICK_RECORDER_GOAL, { action: 'click', x: 200, y: 150 }],
      ].flatMap(([goal, input]) => [
        { path: '/api/chat', contains: 'GOAL: ' + goal, content: call(input), times: 1 },
        { path: '/api/chat', contains: 'GOAL: ' + goal, content: FINAL, times: 1 },
        { path: '/api/chat', contains: 'GOAL: ' + goal, content: call(input), times: 1 },
        { path: '/api/chat', contains: 'GOAL: ' + goal, content: FINAL, times: 1 },
      ]),
      ...HOSTILE_LETTERS.flatMap((letter) => [
        { path: '/api/chat', contains: 'GOAL: ' + hostileGoal(letter), content: call({ action: 'type_text', text: letter.repeat(40) }), times: 1 },
        { path: '/api/chat', contains: 'GOAL: ' + hostileGoal(letter), content: FINAL, times: 1 },
      ]),
    ],
  },
});
after(() => rmSync(runtime, { recursive: true, force: true }));

/** The screenshots the desktop tool has written so far, by file name. */
function screenshots() {
  const dir = join(runtime, 'kelvarin_runtime', 'artifacts');
  return existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith('.png')).sort().map((f) => join(dir, f)) : [];
}

/** A PNG file's width and height, from its header. */
function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function screenSize() {
  assert.ok(process.env.DISPLAY, 'these tests drive the real desktop tool: run them through scripts/with_desktop.sh');
  const dimensions = execFileSync('xdpyinfo', { encoding: 'utf8' }).match(/dimensions:\s+(\d+)x(\d+) pixels/);
  return [Number(dimensions[1]), Number(dimensions[2])];
}


/**
 * Gives the desktop supervisor an agent that holds the desktop tool, as a user does: a new agent
 * in the Agents workshop with `os_tool` added, assigned in the Supervisors workshop. Leaves `page`
 * on the Computer page.
 */
async function linkDesktopToolThroughPages(page) {
  assert.equal(await desktopToolLinked(page), false, 'a fresh database links no desktop tool');
  await page.goto(shared.app.origin + '/agents');
  await page.locator('[data-page="AgentsWorkshop"]').waitFor();
  const before = (await callApi(page, 'list_agents')).body.map((a) => a.id);
  await page.getByRole('button', { name: 'Custom Agent' }).click();
  const [agent] = await eventually(async () => {
    const made = (await callApi(page, 'list_agents')).body.filter((a) => !before.includes(a.id));
    return made.length === 1 && made;
  }, { what: 'the new agent', timeoutMs: 60000 });
  await page.locator(`[data-agent-id="${agent.id}"]`).click();
  const status = page.getByTestId('agent-status');
  await page.getByLabel('Name', { exact: true }).fill(AGENT);
  await page.getByLabel('Domain', { exact: true }).fill('desktop');
  await page.getByRole('button', { name: 'Save & Deploy Preamble' }).click();
  await status.getByText('Agent configuration saved.', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Add Tool' }).hover();
  await page.getByRole('menuitem', { name: 'os_tool', exact: true }).click();
  await status.getByText('Tool assignment added.', { exact: true }).waitFor();
  await page.locator('[data-tool-chip="os_tool"]').waitFor();

  await page.goto(shared.app.origin + '/supervisors');
  await page.locator(`[data-card="${(await desktopSupervisor(page)).name}"]`).click();
  await page.getByRole('tab', { name: /Agent Assignments/ }).click();
  await page.getByRole('button', { name: `Assign ${AGENT}` }).click();
  await page.locator(`[data-agent-tile="${AGENT}"][data-linked="true"]`).waitFor();
  assert.equal(await desktopToolLinked(page), true);
  await page.goto(shared.app.origin + '/computer');
  await page.locator('[data-page]').waitFor();
}


/**
 * The Computer page in one session state at 1200x800 and 1280x800: the header badge and the Session
 * State tile say `label`, the headline matches `headline`, and the overview card's heading keeps at
 * least half the card's width. Takes a screenshot of each, scrolled to `at` (the top by default).
 */
async function sessionShots(computer, name, label, headline, at = null) {
  const badge = computer.locator('[data-page="ComputerControl"] header [data-status]');
  const tile = computer.locator('[data-metric-tile="Session State"] [data-tile-value]');
  const text = computer.locator('[data-headline]');
  for (const width of [1200, 1280]) {
    await computer.setViewportSize({ width, height: 800 });
    await eventually(async () => (await badge.textContent()) === label && (await tile.textContent()) === label, {
      what: `the session shown as ${label}`,
      timeoutMs: 20000,
    });
    assert.match(await text.textContent(), headline, name);
    const heading = await computer.locator('[data-console] h2').boundingBox();
    const card = await computer.locator('[data-console]').boundingBox();
    assert.ok(heading.width >= card.width / 2, `${name} at ${width}: the heading is ${heading.width} px of ${card.width}`);
    if (at) await at.scrollIntoViewIfNeeded();
    else await computer.locator('[data-page]').evaluate((e) => e.scrollTo(0, 0));
    await screenshot(computer, `computer-session-${name}-${width}`);
  }
}

/**
 * The chat after a run that did not complete, once its trace shows `lastEvent`: no badge in the run
 * card, the trace or the run list is the green "completed", and no trace label says completed.
 */
async function nothingReadsCompleted(chat, lastEvent) {
  await chat.locator(`.trace-event[data-event-type="${lastEvent}"]`).first().waitFor();
  assert.equal(await chat.locator('[data-status="completed"], [data-tone="green"]').count(), 0);
  const labels = await chat.locator('.trace-event-label').allTextContents();
  assert.deepEqual(labels.filter((l) => /completed/i.test(l)), [], labels.join(', '));
  assert.doesNotMatch(await chat.locator('.workspace-chips').innerText(), /completed/i);
}

test('in an approval session a chat request stops at the pending action, the Computer page shows it, approving runs it once and the next action asks again; rejecting ends it', async () => {
  const screen = screenSize();
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  try {
    // On a fresh database nobody holds the desktop tool, and the card says how to link it.
    // The card reads "Loading the desktop supervisor..." until its answer is in.
    const noCarrier = computer.locator('[data-no-carrier]');
    const howToLink = /^No supervisor can act on the desktop yet: .*Add os_tool to an agent in the Agents workshop, then assign that agent to the Desktop Supervisor in the Supervisors workshop\.$/;
    await noCarrier.filter({ hasText: howToLink }).waitFor();
    assert.match(await noCarrier.innerText(), howToLink);
    for (const [width, height] of [[1200, 800], [1280, 800], [1920, 1080]]) {
      await computer.setViewportSize({ width, height });
      await noCarrier.scrollIntoViewIfNeeded();
      await screenshot(computer, `computer-no-desktop-tool-${width}`);
    }
    await linkDesktopToolThroughPages(computer);
    await computer
      .locator('[data-computer-supervisor="Desktop Supervisor"] [data-carrier-agents]')
      .filter({ hasText: new RegExp(`^Desktop tool held by: ${AGENT}$`) })
      .waitFor();
    assert.equal(await noCarrier.count(), 0);
    await sessionShots(computer, 'idle', 'Idle', /^Approval required\./);
    await click(computer, 'Observe');
    await sessionShots(computer, 'observing', 'Observing', /^Observation session active\./);
    await click(computer, 'Start Approval Session');
    await computer.locator('header [data-status="approval_session"]').waitFor();
    await sessionShots(computer, 'approval', 'Approval Session', /^Approval session active\./);

    const held = await ask(chat, SCREENSHOT);
    // The refusal is both the result's summary and its error, so the reply ends with it again.
    // The action shows as code, the text it is.
    assert.equal(held, `${APPROVAL}\n\nSources:\n- Requested action: \nos_tool -> screenshot\n\n\nError: ${APPROVAL}`);
    assert.equal(await chat.locator('.reply-message').last().locator('pre code').textContent(), 'os_tool -> screenshot');
    const pending = await session(computer);
    assert.equal(pending.approval_state, 'pending');
    assert.equal(pending.pending_action, 'os_tool -> screenshot');
    // The Computer page shows that exact action (it looks again by itself).
    const shown = computer.locator('[data-pending-action]');
    await shown.waitFor();
    assert.equal(await shown.textContent(), pending.pending_action);
    assert.equal(await computer.locator('[data-session-controls] [data-metric-tile="Pending Approval"] [data-tile-value]').textContent(), 'Waiting: os_tool');
    assert.deepEqual(screenshots(), [], 'nothing ran before the approval');
    assert.deepEqual(ofType(await trace(shared, SCREENSHOT), 'tool_blocked').map((r) => r.message), [APPROVAL]);
    await screenshot(chat, 'chat-pending');
    await screenshot(computer, 'computer-pending');

    await click(computer, 'Approve Next Action');
    // Approved and not yet run, it stays in sight with Reject only.
    await computer.locator('[data-pending-block][data-approved]').waitFor();
    assert.equal(await computer.getByRole('button', { name: 'Approve Next Action' }).count(), 0);
    assert.equal((await session(computer)).approval_state, 'approved_once');

    // The user continues in the chat: the approved action runs once, the next one is held again.
    const next = await ask(chat, 'continue');
    assert.ok(next.startsWith(APPROVAL), next);
    const shots = screenshots();
    assert.equal(shots.length, 1, 'the approved screenshot was taken once');
    assert.deepEqual(pngSize(shots[0]), screen);
    const rows = await trace(shared, 'continue');
    assert.deepEqual(ofType(rows, 'tool_completed').map((r) => [r.tool_name, r.status]), [['os_tool', 'completed']]);
    assert.ok(ofType(rows, 'tool_completed')[0].details.includes(shots[0]), JSON.stringify(rows));
    assert.deepEqual(ofType(rows, 'tool_blocked').map((r) => r.message), [APPROVAL]);
    const again = await session(computer);
    assert.equal(again.action_count, 1);
    assert.equal(again.approval_state, 'pending');
    assert.equal(again.pending_action, 'os_tool -> list_windows');
    await computer.locator('[data-pending-action]').getByText('os_tool -> list_windows', { exact: true }).waitFor();
    await computer.locator('[data-session-controls] [data-metric-tile="Actions Used"] [data-tile-value]').getByText('1', { exact: true }).waitFor();

    await click(computer, 'Reject Pending Action');
    await computer.locator('[data-no-pending]').waitFor();
    const rejected = await session(computer);
    assert.equal(rejected.approval_state, 'idle');
    assert.equal(rejected.pending_action, '');
    assert.equal(rejected.session_note, 'Pending computer action was rejected. Kelvarin should propose a new action before trying again.');
    assert.equal(rejected.action_count, 1);
    assert.equal(screenshots().length, 1);
    assert.deepEqual(unexpected(records), []);
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('a trusted session runs chat requests up to the limit, then refuses; a limit of 0 is refused with its reason', async () => {
  const screen = screenSize();
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  try {
    await linkDesktopTool(computer, AGENT);
    await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('trusted_auto_run');
    const limit = computer.locator('input[data-field="computer_supervision_max_actions"]');
    await limit.fill('0');
    await limit.press('Enter');
    await computer.locator('[data-refusal="computer_supervision_max_actions"]').getByText('Maximum actions per session must be a whole number of at least 1.').waitFor();
    await limit.fill('2');
    await limit.press('Tab');
    await computer.locator('[data-refusal]').waitFor({ state: 'detached' });
    const timeout = computer.locator('input[data-field="computer_supervision_session_timeout_ms"]');
    await timeout.fill('5000');
    await timeout.press('Tab');
    await computer.locator('[data-refusal="computer_supervision_session_timeout_ms"]').waitFor();
    await screenshot(computer, 'computer-refusal');
    await timeout.fill('600000');
    await timeout.press('Tab');
    await computer.locator('[data-refusal]').waitFor({ state: 'detached' });

    await click(computer, 'Start Trusted Session');
    await computer.locator('header [data-status="trusted_session"]').waitFor();
    await sessionShots(computer, 'trusted', 'Trusted Session', /^Trusted session active\. Kelvarin can execute/);
    const stored = await session(computer);
    assert.equal(stored.mode, 'trusted_auto_run');
    assert.equal(stored.max_actions, 2);
    assert.equal(stored.session_timeout_ms, 600000);

    const before = screenshots();
    for (let i = 1; i <= 2; i++) {
      await ask(chat, SCREENSHOT);
      const taken = screenshots().filter((s) => !before.includes(s));
      assert.equal(taken.length, i, `screenshot ${i} was taken`);
      assert.deepEqual(pngSize(taken[i - 1]), screen);
      assert.deepEqual(ofType(await trace(shared, SCREENSHOT), 'tool_completed').map((r) => r.status), ['completed']);
    }
    // The chat shows the screenshot the tool took.
    const image = chat.locator('.reply-message').last().locator('img').first();
    await image.waitFor();
    assert.equal(await image.evaluate((img) => img.complete && img.naturalWidth), screen[0]);
    await screenshot(chat, 'chat-screenshot-reply');

    const refused = await ask(chat, SCREENSHOT);
    assert.match(refused, /^Computer supervision hit the per-session action limit \(2\)\./);
    assert.equal(screenshots().length, before.length + 2);
    assert.deepEqual(ofType(await trace(shared, SCREENSHOT), 'tool_completed'), []);
    assert.equal(ofType(await trace(shared, SCREENSHOT), 'tool_blocked').length, 1);
    assert.equal((await session(computer)).action_count, 2);
    await computer.locator('[data-session-controls] [data-metric-tile="Actions Used"] [data-tile-value]').getByText('2', { exact: true }).waitFor();
    // The page says the session is spent, not trusted.
    await sessionShots(computer, 'limit-reached', 'Action Limit Reached', /^The session has used all 2 of its desktop actions/);

    // A fresh session whose start lies past its time-out: the page says so, and the gate refuses.
    await click(computer, 'Start Trusted Session');
    await computer.locator('[data-session-controls] [data-metric-tile="Actions Used"] [data-tile-value]').getByText('0', { exact: true }).waitFor();
    runSql(shared.app.dir, [["UPDATE settings SET value = '2026-01-01T00:00:00Z' WHERE key = 'computer_session_started_at'", []]]);
    await sessionShots(computer, 'timed-out', 'Session Timed Out', /^The session timed out after 600000 ms/);
    const late = await ask(chat, SCREENSHOT);
    assert.match(late, /timed out/i);
    assert.equal(screenshots().length, before.length + 2);
    assert.deepEqual(unexpected(records, ['/api/save_setting 400', 'status of 400 (Bad Request)']), []);
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('a held action shows what it will do, as text, on the Computer page and in the chat; a trusted session under Approval Required says it needs approval', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  const target = await openTargetWindow(TARGET_TITLE);
  try {
    await linkDesktopTool(computer, AGENT);
    await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('approval_required');
    await computer.locator('[data-session-controls] [data-metric-tile="Mode"] [data-tile-value]').getByText('approval required', { exact: true }).waitFor();
    await click(computer, 'Start Trusted Session');
    await computer.locator('header [data-status="trusted_session"]').waitFor();
    const needsApproval = 'Trusted session active, but the Supervision Mode is Approval Required: every desktop action still waits for your approval.';
    await computer.locator('[data-headline]').getByText(needsApproval, { exact: true }).waitFor();
    const note = computer.locator('[data-posture-conflict="mode"]');
    assert.match(await note.innerText(), /^To let actions run without approval, change Supervision Mode to Trusted Per Session or Trusted Auto-Run\./);
    // The note names the control; a click on the name takes the user to it.
    await note.locator('label').click();
    assert.equal(await computer.evaluate(() => document.activeElement?.getAttribute('data-field')), 'computer_supervision_mode');
    for (const [width, height] of [[1200, 800], [1280, 800], [1920, 1080]]) {
      await computer.setViewportSize({ width, height });
      await computer.locator('[data-page]').evaluate((e) => e.scrollTo(0, 0));
      await screenshot(computer, `computer-trusted-under-approval-${width}`);
    }

    // The model asks to type a command with markup in it: it waits, and both pages show the text.
    const held = await ask(chat, TYPE_GOAL);
    assert.ok(held.startsWith(APPROVAL), held);
    assert.ok(held.replace(/\s+/g, ' ').includes(`Pending action: ${TYPED_SHOWN} `), held);
    const reply = chat.locator('.reply-message').last();
    assert.equal(await reply.locator('pre code').textContent(), TYPED_SHOWN);
    assert.equal(await reply.locator('b, strong:has-text("all"), a[href="http://example.test"]').count(), 0, 'the typed markup stays text');
    const pending = await session(computer);
    assert.equal(pending.approval_state, 'pending');
    assert.equal(pending.pending_action, TYPED_SHOWN);
    const shown = computer.locator('[data-pending-action]');
    await shown.getByText(TYPED_SHOWN, { exact: true }).waitFor();
    assert.equal(await shown.locator('b, a').count(), 0);
    assert.equal(await computer.locator('[data-next-step]').innerText(), 'Approve or reject the staged desktop action.');
    await chat.setViewportSize({ width: 1280, height: 800 });
    await screenshot(chat, 'chat-held-type-text');
    for (const [width, height] of [[1200, 800], [1280, 800], [1920, 1080]]) {
      await computer.setViewportSize({ width, height });
      await shown.scrollIntoViewIfNeeded();
      await screenshot(computer, `computer-held-type-text-${width}`);
    }
    await click(computer, 'Reject Pending Action');
    await computer.locator('[data-no-pending]').waitFor();

    // A click names the position and the window under it.
    const clicked = await ask(chat, CLICK_GOAL);
    assert.ok(clicked.startsWith(APPROVAL), clicked);
    const clickShown = `os_tool -> click at (200, 150) in window "${TARGET_TITLE}" (xterm)`;
    assert.equal((await session(computer)).pending_action, clickShown);
    await computer.locator('[data-pending-action]').getByText(clickShown, { exact: true }).waitFor();
    assert.equal(await chat.locator('.reply-message').last().locator('pre code').textContent(), clickShown);
    assert.equal((await session(computer)).action_count, 0);
    assert.deepEqual([...ofType(await trace(shared, TYPE_GOAL), 'tool_completed'), ...ofType(await trace(shared, CLICK_GOAL), 'tool_completed')], []);
    assert.deepEqual(unexpected(records), []);
  } finally {
    target.kill();
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

/**
 * Starts a long desktop action from the chat in a trusted session, presses `button` on the Computer
 * page once it runs, and checks that the action ended within a second and the run with it: the
 * reply says the action was stopped, the run ends "stopped", and the model is not asked again.
 */
async function holdDuringAction({ chat, computer, records }, { button, goal, badge, label, headline, stopped, shot }) {
  await linkDesktopTool(computer, AGENT);
  await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('trusted_auto_run');
  await click(computer, 'Start Trusted Session');
  await computer.locator('header [data-status="trusted_session"]').waitFor();

  const reply = ask(chat, goal);
  // Its failure is read below; a failure before that must not hide behind the closed page.
  reply.catch(() => {});
  const modelCalls = async () => {
    const requests = await (await fetch(shared.fake.url + '/_fake/requests')).json();
    return requests.filter((r) => r.path === '/api/chat' && r.body.includes('GOAL: ' + goal)).length;
  };
  // The trace names the action just before it starts; it then runs for 20 s unless stopped.
  await eventually(async () => ofType(await trace(shared, goal), 'tool_requested').length === 1, { what: 'the desktop action', timeoutMs: 60000 });
  // From the user's click to the end the program records, both seen by the page's own clock, so
  // that neither the test's reads nor a busy machine's slow driver count as the program's time.
  const runId = await runIdOf(goal);
  await computer.evaluate((run_id) => {
    const seen = (window.__stopTimes = {});
    document.addEventListener('click', () => (seen.clickedAt ??= performance.now()), { capture: true, once: true });
    (async () => {
      for (;;) {
        const answer = await fetch('/api/list_execution_events', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ run_id }),
        });
        const events = await answer.json();
        if (Array.isArray(events) && events.some((e) => e.event_type === 'tool_completed' && e.status === 'stopped')) {
          seen.endedAt = performance.now();
          return;
        }
        await new Promise((r) => setTimeout(r, 10));
      }
    })();
  }, runId);
  await click(computer, button);
  const { clickedAt, endedAt } = await (
    await computer.waitForFunction(() => window.__stopTimes.endedAt !== undefined && window.__stopTimes, null, { timeout: 20000 })
  ).jsonValue();
  const tookMs = Math.round(endedAt - clickedAt);
  assert.ok(tookMs < 1000, `the action went on for ${tookMs} ms after ${button}`);
  const text = await reply;
  assert.match(text, stopped);
  assert.equal(await modelCalls(), 1, 'the model was not asked what to do after the stop');
  assert.equal(await runStatus(goal), 'stopped');
  await chat.locator('[data-status="stopped"]').first().waitFor();
  await computer.locator(`header [data-status="${badge}"]`).waitFor();

  const rows = await trace(shared, goal);
  assert.deepEqual(ofType(rows, 'tool_completed').map((r) => r.status), ['stopped']);
  assert.match(ofType(rows, 'tool_completed')[0].details.replace(/^Tool error: /, ''), stopped);
  assert.deepEqual(ofType(rows, 'tool_blocked'), [], JSON.stringify(rows));
  // The chat's run card, trace and run list say stopped; nothing there reads completed.
  await chat.locator('.trace-event[data-event-type="tool_completed"] .trace-event-label').getByText('Tool Stopped', { exact: true }).waitFor();
  await nothingReadsCompleted(chat, 'tool_completed');
  await screenshot(chat, `chat-${shot}`);
  await sessionShots(computer, shot, label, headline);
  assert.deepEqual(unexpected(records), []);
}

test('emergency stop ends a desktop action the chat started within a second, and its run, saying so', async () => {
  const opened = await openChatAndComputer(shared);
  const { context, computer } = opened;
  try {
    await holdDuringAction(opened, {
      button: 'Emergency Stop',
      goal: WAIT_GOAL,
      badge: 'emergency_stopped',
      label: 'Emergency Stop',
      headline: /^Emergency stop active\./,
      stopped: /^Emergency stop engaged while the desktop action ran; the action was stopped\./,
      shot: 'stopped',
    });
    await computer.locator('[data-page]').evaluate((e) => e.scrollTo(0, 0));
    await screenshot(computer, 'computer-overview');
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('pause ends a desktop action the chat started within a second, and the next start resumes', async () => {
  const opened = await openChatAndComputer(shared);
  const { context, chat, computer } = opened;
  try {
    await holdDuringAction(opened, {
      button: 'Pause',
      goal: PAUSE_GOAL,
      badge: 'paused',
      label: 'Paused',
      headline: /^Session paused\./,
      stopped: /^Computer supervision was paused while the desktop action ran; the action was stopped\./,
      shot: 'paused',
    });
    // Starting a session again lets desktop actions run.
    await click(computer, 'Start Trusted Session');
    await computer.locator('header [data-status="trusted_session"]').waitFor();
    const before = screenshots().length;
    await ask(chat, SCREENSHOT);
    assert.equal(screenshots().length, before + 1, 'the screenshot after the new start was taken');
    assert.deepEqual(ofType(await trace(shared, SCREENSHOT), 'tool_completed').map((r) => r.status), ['completed']);
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

/**
 * Opens an xterm titled RECORDER_TITLE that writes every byte it receives, unechoed and raw (so
 * Ctrl+D arrives as the byte 0x04), to a file; focuses it. Resolves with the window, its id and
 * a reader of the file.
 */
async function openKeyRecorder() {
  const file = join(runtime, `keys-${Date.now()}.txt`);
  const child = execFile('xterm', ['-T', RECORDER_TITLE, '-geometry', '80x12+100+100', '-e', 'sh', '-c', `stty raw -echo; exec cat > '${file}'`]);
  const id = await eventually(async () => {
    // xdotool fails while no window matches yet.
    const { stdout } = await run('xdotool', ['search', '--name', `^${RECORDER_TITLE}$`]).catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean)[0];
  }, { what: 'the key recorder', timeoutMs: 60000 });
  // The shell has set the terminal raw once the file exists.
  await eventually(() => existsSync(file), { what: 'the key recording', timeoutMs: 60000 });
  await run('xdotool', ['windowactivate', '--sync', id]);
  return { child, id, keys: () => readFileSync(file, 'latin1') };
}

/** The status of the newest run of `query`. */
/** `column` of the newest run of `query`. */
async function newestRun(query, column) {
  const { stdout } = await run('sqlite3', [
    '-cmd',
    '.timeout 10000',
    shared.app.dir + '/kelvarin.db',
    `SELECT ${column} FROM execution_runs WHERE user_query = '${query.replaceAll("'", "''")}' ORDER BY started_at DESC, id DESC LIMIT 1`,
  ]);
  return stdout.trim();
}
const runIdOf = (query) => newestRun(query, 'id');
const runStatus = (query) => newestRun(query, 'status');

test('a long input is shown whole for approval, the approved text is exactly what the terminal receives, and one too long to show is refused', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  const recorder = await openKeyRecorder();
  try {
    await linkDesktopTool(computer, AGENT);
    await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('approval_required');
    await click(computer, 'Start Approval Session');
    await computer.locator('header [data-status="approval_session"]').waitFor();

    const held = await ask(chat, LONG_GOAL);
    assert.ok(held.startsWith(APPROVAL), held);
    // Both pages show the whole line, its hidden tail included, the same bytes the session holds.
    assert.equal((await session(computer)).pending_action, LONG_SHOWN);
    await computer.locator('[data-pending-action]').getByText(LONG_SHOWN, { exact: true }).waitFor();
    assert.equal(await chat.locator('.reply-message').last().locator('pre code').textContent(), LONG_SHOWN);
    // The run waits; it did not complete, and the chat says so.
    assert.equal(await runStatus(LONG_GOAL), 'awaiting_approval');
    await chat.locator('[data-status="awaiting_approval"]').first().waitFor();
    assert.equal(await chat.locator('[data-status="completed"][data-tone="green"]').count(), 0);
    await nothingReadsCompleted(chat, 'tool_blocked');
    assert.equal(recorder.keys(), '');
    await sessionShots(computer, 'held', 'Approval Session', /^Approval session active\./, computer.locator('[data-pending-block]'));
    for (const [width, height] of [[1200, 800], [1280, 800], [1920, 1080]]) {
      await computer.setViewportSize({ width, height });
      await computer.locator('[data-pending-block]').scrollIntoViewIfNeeded();
      await screenshot(computer, `computer-held-long-input-${width}`);
    }
    await chat.setViewportSize({ width: 1280, height: 800 });
    await screenshot(chat, 'chat-held-long-input');

    await click(computer, 'Approve Next Action');
    await computer.locator('[data-pending-block][data-approved]').waitFor();
    await ask(chat, 'continue');
    await eventually(() => recorder.keys().length >= LONG_TEXT.length, { what: 'the typed text', timeoutMs: 60000 });
    assert.equal(recorder.keys(), LONG_TEXT);
    assert.equal(await runStatus('continue'), 'completed');

    // An action too long to show whole is refused, not held.
    const refused = await ask(chat, HUGE_GOAL);
    assert.equal((await session(computer)).approval_state, 'idle');
    const blocked = ofType(await trace(shared, HUGE_GOAL), 'tool_blocked').map((r) => r.message);
    const hugeShown = 'os_tool -> type_text "' + 'word '.repeat(1000).trim() + `" in window "${RECORDER_TITLE}" (xterm)`;
    assert.deepEqual(blocked, [
      `The requested action is too long to show in full for approval (${hugeShown.length} characters; at most 4000). Ask for a shorter action, in parts if need be.`,
    ]);
    assert.ok(refused.includes('Desktop step finished.'), refused);
    assert.equal(recorder.keys(), LONG_TEXT);
    assert.deepEqual(unexpected(records), []);
  } finally {
    recorder.child.kill();
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('with an allowlist, typing, keys and a click on a window it does not name are refused; on a window it names they run', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  const recorder = await openKeyRecorder();
  const allowlist = computer.locator('textarea');
  const setAllowlist = async (text) => {
    await allowlist.fill(text);
    await eventually(async () => (await callApi(computer, 'get_all_settings')).body.computer_supervision_allowlist === text, { what: 'the allowlist saved', timeoutMs: 60000 });
  };
  try {
    await linkDesktopTool(computer, AGENT);
    await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('trusted_auto_run');
    // An earlier test lowers the limit; the three actions that run here must not meet it.
    await saveSetting(computer, 'computer_supervision_max_actions', '25');
    await click(computer, 'Start Trusted Session');
    await computer.locator('header [data-status="trusted_session"]').waitFor();
    await setAllowlist('gedit');

    const refusal = (target) =>
      `The requested target '${target}' does not match the current computer allowlist. Narrow the action or update the allowlist in Computer Control.`;
    for (const goal of [TYPE_ZZ_GOAL, HOTKEY_GOAL, CLICK_RECORDER_GOAL]) {
      await ask(chat, goal);
      assert.deepEqual(ofType(await trace(shared, goal), 'tool_blocked').map((r) => r.message), [refusal(`${RECORDER_TITLE} (xterm)`)], goal);
      assert.deepEqual(ofType(await trace(shared, goal), 'tool_completed'), [], goal);
    }
    assert.equal(recorder.keys(), '', 'nothing reached the terminal');
    assert.equal((await session(computer)).action_count, 0);

    // The same actions on a window the allowlist names run: the click, then the keys it receives.
    await setAllowlist('gedit\nKey Recorder');
    for (const goal of [CLICK_RECORDER_GOAL, TYPE_ZZ_GOAL, HOTKEY_GOAL]) {
      await ask(chat, goal);
      const rows = await trace(shared, goal);
      assert.deepEqual(ofType(rows, 'tool_completed').map((r) => r.status), ['completed'], JSON.stringify(rows));
      assert.deepEqual(ofType(rows, 'tool_blocked'), [], goal);
    }
    await eventually(() => recorder.keys() === 'zz\x04', { what: 'the keys', timeoutMs: 60000 });
    assert.equal((await session(computer)).action_count, 3);
    assert.deepEqual(unexpected(records), []);
  } finally {
    recorder.child.kill();
    await saveSetting(computer, 'computer_supervision_allowlist', '');
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

/** Opens an xterm titled `title` at `geometry` that writes every byte it receives to a file. */
/** Saves a supervision setting as the user does: a change that widens supervision waits while the
 *  agent's own input is going out (409), and the user tries again once it has finished. */
async function saveSetting(page, key, value) {
  const answer = await eventually(() => callApi(page, 'save_setting', { key, value }), {
    done: (a) => a.status !== 409,
    what: `${key} saved once the agent is not acting`,
    everyMs: 250,
    timeoutMs: 10000,
  });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
}

async function openRecorder(title, geometry) {
  const file = join(runtime, `keys-${title.replaceAll(' ', '-')}-${Date.now()}.txt`);
  const child = execFile('xterm', ['-T', title, '-geometry', geometry, '-e', 'sh', '-c', `stty raw -echo; exec cat > '${file}'`]);
  const id = await eventually(async () => {
    const { stdout } = await run('xdotool', ['search', '--name', `^${title}$`]).catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean)[0];
  }, { what: title, timeoutMs: 60000 });
  await eventually(() => existsSync(file), { what: `the recording of ${title}`, timeoutMs: 60000 });
  return { child, id, keys: () => readFileSync(file, 'latin1') };
}

test('with the focus moving every 15 ms between an allowed window and another, no action that reads completed put a key into the other', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  const allowed = await openRecorder('Allowed Target', '60x8+100+100');
  const other = await openRecorder('Other Window', '60x8+500+100');
  // The hostile desktop: a background process that moves the focus back and forth, all along.
  const mover = execFile('sh', [
    '-c',
    `while :; do xdotool windowactivate ${allowed.id} 2>/dev/null; sleep 0.015; xdotool windowactivate ${other.id} 2>/dev/null; sleep 0.015; done`,
  ]);
  try {
    await linkDesktopTool(computer, AGENT);
    await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('trusted_auto_run');
    await saveSetting(computer, 'computer_supervision_max_actions', '25');
    await saveSetting(computer, 'computer_supervision_allowlist', 'Allowed Target');
    await click(computer, 'Start Trusted Session');
    await computer.locator('header [data-status="trusted_session"]').waitFor();

    const outcomes = [];
    for (const letter of HOSTILE_LETTERS) {
      await ask(chat, hostileGoal(letter));
      const rows = await trace(shared, hostileGoal(letter));
      const ended = ofType(rows, 'tool_completed');
      const blocked = ofType(rows, 'tool_blocked');
      outcomes.push({ letter, ended: ended.map((r) => `${r.status}: ${r.details}`), blocked: blocked.map((r) => r.message) });
    }
    mover.kill();
    // The windows are read once every key the actions report as typed has come through its
    // terminal: all 40 of a completed action, as many as a stopped one says it typed.
    const count = (letter) => (allowed.keys() + other.keys()).split(letter).length - 1;
    const typed = outcomes.map(({ letter, ended }) => {
      const stopped = /after (\d+) of 40 characters/.exec(ended[0] ?? '');
      return { letter, want: ended[0]?.startsWith('completed') ? 40 : stopped ? Number(stopped[1]) : 0 };
    });
    await eventually(() => typed.every(({ letter, want }) => count(letter) >= want), { what: 'the typed keys in the terminals', timeoutMs: 30000 });
    const report = JSON.stringify({ outcomes, allowed: allowed.keys(), other: other.keys() }, null, 1);
    for (const { letter, ended, blocked } of outcomes) {
      if (ended.length === 0) {
        // Refused when the keys would have gone to the other window when the action was decided.
        assert.match(blocked.join(), /Other Window \(xterm\)' does not match the current computer allowlist/, report);
        assert.ok(!other.keys().includes(letter) && !allowed.keys().includes(letter), report);
        continue;
      }
      assert.equal(ended.length, 1, report);
      if (ended[0].startsWith('completed')) {
        // A completed action typed its 40 letters into the allowed window and none elsewhere.
        assert.ok(!other.keys().includes(letter), report);
        assert.equal(allowed.keys().split(letter).length - 1, 40, report);
      } else {
        // One that met the moving focus stopped and says how much went where.
        assert.match(ended[0], /^failed: Tool error: .*(The focus moved to (no )?window .*after \d+ of 40 characters.*; the rest was not typed\.|The window "Allowed Target" \(xterm\) could not be given the keyboard focus)/, report);
      }
    }
    assert.deepEqual(unexpected(records), []);
  } finally {
    mover.kill();
    allowed.child.kill();
    other.child.kill();
    await saveSetting(computer, 'computer_supervision_allowlist', '');
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});
