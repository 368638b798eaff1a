// One held desktop action at a time, as the Computer page shows it, against the real program: the
// characters a reader cannot see are written out in the prompt; a second request while one waits
// is refused in words that name it and leaves it as it was; Reject names the action the page
// showed; and an idle page shows an action held from elsewhere (the command line) within seconds.
// Run through scripts/with_desktop.sh.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, test } from 'node:test';
import { KELVARIN, ask, callApi, screenshot, sharedProgram } from './harness.mjs';
import { call, click, linkDesktopTool, ofType, openChatAndComputer, session, trace, unexpected } from './computer_pages.mjs';
import { openTargetWindow, privateDisplay } from './private_display.mjs';

// A screen of this file's own: which window holds the focus, or lies at a point, is what these
// tests are about, and the desktop suites that share the session's display open windows of theirs.
const display = await privateDisplay();
process.env.DISPLAY = display.env.DISPLAY;
after(() => display.stop());
// The window the user works in, where held keys would go: the prompt names it.
const TARGET = 'Kelvarin Approval Target';
const target = await openTargetWindow(TARGET);
after(() => target.kill());
const IN_TARGET = ` in window "${TARGET}" (xterm)`;

const run = promisify(execFile);

const FINAL = JSON.stringify({ status: 'completed', summary: 'Desktop step finished.', evidence: [], verified: true });
const APPROVAL = "Approval required before 'os_tool' can run. Review the pending action in Computer Control, approve it, then continue.";
const AGENT = 'Desktop Operator';

// Marks that reorder or hide, fillers drawn blank, and the whole tag block.
const HIDDEN = [0x034f, 0x180e, 0xfe0f, 0x115f, 0x1160, 0x3164, 0xffa0, 0x2800, 0x202e, 0x200b, 0x00a0, 0x2066];
for (let cp = 0xe0020; cp <= 0xe007f; cp++) HIDDEN.push(cp);
const written = (cp) => `\\u{${cp.toString(16).toUpperCase().padStart(4, '0')}}`;
// U+061C between 101 and the blank turns `kill 101 202 303` into `kill 101303 202` on screen.
const INVISIBLE_TEXT = 'kill 101\u061C 202 303 |' + HIDDEN.map((cp) => String.fromCodePoint(cp)).join('|') + '| end';
const INVISIBLE_SHOWN = `os_tool -> type_text "kill 101\\u{061C} 202 303 |${HIDDEN.map(written).join('|')}| end"${IN_TARGET}`;

const INVISIBLE_GOAL = 'please type the hidden command on the desktop';
const FIRST_GOAL = 'please wait a moment on the desktop';
const FIRST_SHOWN = 'os_tool -> wait 300 ms';
const SECOND_GOAL = 'please type the second command on the desktop';
const OLD_GOAL = 'please type the old command on the desktop';
const NEW_GOAL = 'please type the new command on the desktop';
const ELSEWHERE_GOAL = 'please type the command line greeting on the desktop';
const ELSEWHERE_SHOWN = `os_tool -> type_text "FROM THE COMMAND LINE"${IN_TARGET}`;

const runtime = mkdtempSync(join(tmpdir(), 'kelvarin-runtime-'));
const shared = sharedProgram({
  env: { XDG_RUNTIME_DIR: runtime },
  fake: {
    models: ['qwen2.5:7b-instruct'],
    rules: [
      { path: '/api/chat', contains: 'conversation title', content: 'Desktop Control' },
      { path: '/api/chat', contains: 'GOAL: ' + INVISIBLE_GOAL, content: call({ action: 'type_text', text: INVISIBLE_TEXT }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + FIRST_GOAL, content: call({ action: 'wait', milliseconds: 300 }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + SECOND_GOAL, content: call({ action: 'type_text', text: 'SECOND' }), times: 1 },
      // "continue" after the approval: the approved action again, then the answer.
      { path: '/api/chat', contains: 'GOAL: continue\\nTASK: ', content: call({ action: 'wait', milliseconds: 300 }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: continue\\nTASK: ', content: FINAL, times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + OLD_GOAL, content: call({ action: 'type_text', text: 'OLD' }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + NEW_GOAL, content: call({ action: 'type_text', text: 'NEW' }), times: 1 },
      { path: '/api/chat', contains: 'GOAL: ' + ELSEWHERE_GOAL, content: call({ action: 'type_text', text: 'FROM THE COMMAND LINE' }), times: 1 },
    ],
  },
});
after(() => rmSync(runtime, { recursive: true, force: true }));


/** The held action's block at 1200x800 and 1280x800, scrolled into view. */
async function pendingShots(computer, name) {
  for (const width of [1200, 1280]) {
    await computer.setViewportSize({ width, height: 800 });
    await computer.locator('[data-pending-block]').scrollIntoViewIfNeeded();
    await screenshot(computer, `computer-${name}-${width}`);
  }
}

async function approvalSession(computer) {
  await linkDesktopTool(computer, AGENT);
  await computer.locator('select[data-field="computer_supervision_mode"]').selectOption('approval_required');
  await click(computer, 'Start Approval Session');
  await computer.locator('header [data-status="approval_session"]').waitFor();
}

test('every invisible and direction-changing character is written out in the action the Computer page shows', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  try {
    await approvalSession(computer);
    const held = await ask(chat, INVISIBLE_GOAL);
    assert.ok(held.startsWith(APPROVAL), held);
    assert.equal((await session(computer)).pending_action, INVISIBLE_SHOWN);
    const shown = computer.locator('[data-pending-action]');
    await shown.getByText('kill 101\\u{061C} 202 303', { exact: false }).waitFor();
    assert.equal(await shown.textContent(), INVISIBLE_SHOWN);
    // What the operator reads is that text, in that order: nothing hidden, nothing reordered.
    assert.ok((await shown.innerText()).startsWith('os_tool -> type_text "kill 101\\u{061C} 202 303 |\\u{034F}|'));
    assert.equal(await chat.locator('.reply-message').last().locator('pre code').textContent(), INVISIBLE_SHOWN);
    await pendingShots(computer, 'held-invisible');
    await click(computer, 'Reject Pending Action');
    await computer.locator('[data-no-pending]').waitFor();
    assert.deepEqual(unexpected(records), []);
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('a second request while one waits is refused in words that name it; the first stays held and runs once approved', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  try {
    await approvalSession(computer);
    assert.ok((await ask(chat, FIRST_GOAL)).startsWith(APPROVAL));
    const first = await session(computer);
    assert.equal(first.pending_action, FIRST_SHOWN);
    await computer.locator('[data-pending-action]').getByText(FIRST_SHOWN, { exact: true }).waitFor();

    const waiting = `Another desktop action is already waiting for approval: ${FIRST_SHOWN}. Approve or reject it in Computer Control before asking for another.`;
    const second = await ask(chat, SECOND_GOAL);
    assert.ok(second.startsWith(waiting), second);
    assert.deepEqual(ofType(await trace(shared, SECOND_GOAL), 'tool_blocked').map((r) => r.message), [waiting]);
    const still = await session(computer);
    assert.deepEqual(
      [still.approval_state, still.pending_action, still.pending_token, still.session_note],
      ['pending', FIRST_SHOWN, first.pending_token, first.session_note],
    );
    // The page goes on showing the first action, not the second.
    await computer.locator('[data-pending-action]').getByText(FIRST_SHOWN, { exact: true }).waitFor();
    assert.equal(await computer.locator('[data-pending-action]').textContent(), FIRST_SHOWN);

    // The first conversation's "approve it, then continue" holds: approved, it runs on "continue".
    await click(computer, 'Approve Next Action');
    await computer.locator('[data-pending-block][data-approved]').waitFor();
    await computer.locator('[data-approved-note]').waitFor();
    await pendingShots(computer, 'approved-not-run');
    await ask(chat, 'continue');
    assert.deepEqual(ofType(await trace(shared, 'continue'), 'tool_completed').map((r) => r.status), ['completed']);
    assert.deepEqual(ofType(await trace(shared, 'continue'), 'tool_blocked'), []);
    await computer.locator('[data-no-pending]').waitFor();
    assert.equal((await session(computer)).approval_state, 'idle');
    assert.deepEqual(unexpected(records), []);
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('Reject names the action the page shows: a page still showing an old action rejects nothing else', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  // The page's reads held back, as on a slow connection: it goes on showing what it last read.
  let frozen = false;
  const heldReads = [];
  await computer.route('**/api/load_computer_supervision', (route) => (frozen ? heldReads.push(route) : route.continue()));
  try {
    await approvalSession(computer);
    assert.ok((await ask(chat, OLD_GOAL)).startsWith(APPROVAL));
    const oldShown = `os_tool -> type_text "OLD"${IN_TARGET}`;
    await computer.locator('[data-pending-action]').getByText(oldShown, { exact: true }).waitFor();
    const old = await session(computer);
    frozen = true;

    // Elsewhere the old action is rejected and a new one is held.
    assert.equal((await callApi(chat, 'reject_computer_action', { token: old.pending_token })).status, 200);
    assert.ok((await ask(chat, NEW_GOAL)).startsWith(APPROVAL));
    const fresh = await session(chat);
    assert.equal(fresh.pending_action, `os_tool -> type_text "NEW"${IN_TARGET}`);

    // The page still shows the old action; its Reject is refused in words and rejects nothing.
    assert.equal(await computer.locator('[data-pending-action]').textContent(), oldShown);
    await click(computer, 'Reject Pending Action');
    const refusal = 'This rejection names an action that is no longer pending. Review the pending action again.';
    await computer.getByRole('alert').filter({ hasText: refusal }).waitFor();
    for (const width of [1200, 1280]) {
      await computer.setViewportSize({ width, height: 800 });
      await screenshot(computer, `computer-stale-reject-${width}`);
    }
    const after = await session(chat);
    assert.deepEqual([after.approval_state, after.pending_action, after.pending_token], ['pending', fresh.pending_action, fresh.pending_token]);

    // Once the page reads again it shows the new action, and its Reject takes that one.
    frozen = false;
    for (const route of heldReads.splice(0)) await route.continue().catch(() => {});
    await computer.locator('[data-pending-action]').getByText(fresh.pending_action, { exact: true }).waitFor();
    await click(computer, 'Reject Pending Action');
    await computer.locator('[data-no-pending]').waitFor();
    assert.equal((await session(chat)).approval_state, 'idle');
    assert.deepEqual(unexpected(records, ['/api/reject_computer_action 400', 'status of 400 (Bad Request)']), []);
  } finally {
    frozen = false;
    for (const route of heldReads.splice(0)) await route.continue().catch(() => {});
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});

test('an idle Computer page shows, within seconds, an action held by a command-line run', async () => {
  const { context, chat, computer, records } = await openChatAndComputer(shared);
  try {
    await linkDesktopTool(computer, AGENT);
    assert.equal((await callApi(computer, 'end_computer_session')).status, 200);
    await computer.reload();
    await computer.locator('header [data-status="idle"]').waitFor();
    await computer.locator('[data-no-pending]').waitFor();

    // Another client starts the session; the command line asks for the action.
    assert.equal((await callApi(chat, 'start_approval_session')).status, 200);
    const { stdout } = await run(KELVARIN, [ELSEWHERE_GOAL], {
      cwd: shared.app.dir,
      env: { ...process.env, OLLAMA_HOST: shared.fake.url, XDG_RUNTIME_DIR: runtime },
      timeout: 120000,
    });
    assert.ok(stdout.includes(APPROVAL), stdout);
    assert.equal((await session(chat)).pending_action, ELSEWHERE_SHOWN);
    const heldAt = Date.now();
    await computer.locator('[data-pending-action]').getByText(ELSEWHERE_SHOWN, { exact: true }).waitFor({ timeout: 6000 });
    await computer.locator('header [data-status="approval_session"]').waitFor({ timeout: 1000 });
    console.log(`the page showed the held action ${Date.now() - heldAt} ms after it was held`);
    await pendingShots(computer, 'held-elsewhere');
    assert.deepEqual(unexpected(records), []);
  } finally {
    await callApi(computer, 'end_computer_session');
    await context.close();
  }
});
