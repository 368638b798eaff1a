// The operator's controls answer only the operator: the Computer page of `--serve` in a visible
// Chromium that fills a 1280x800 screen, and the agent's own desktop input aimed at it. A
// command-line run on the same folder clicks "Start Trusted Session", and a chat run raises the
// action limit through its field (click, Ctrl+A, typing, Tab): the window shows Kelvarin's page,
// so each action is refused in words before anything goes out, and the session, its count and the
// limit stay as they were. The same presses by the user work. The test brings its own X
// server and window manager, so its pointer and keys never meet the other desktop tests.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, callApi, eventually, problems, screenshot } from './harness.mjs';
import { openOperatorBrowser, runOf, screenPoint, trustedDesktopAgent } from './operator_browser.mjs';

const run = promisify(execFile);

const OWN = "lies on Kelvarin's own window, which no desktop action may touch; focus the target window first.";
const BUTTON_GOAL = 'please press the start button on the desktop';
const FIELD_GOAL = 'please raise the action limit on the desktop';
const FINAL = JSON.stringify({
  status: 'completed',
  summary: 'Desktop step finished.',
  evidence: [],
  verified: true,
});
const call = (input) => JSON.stringify({ tool: 'os_tool', input });
const AGENT = 'Desktop Operator';

/** The os_tool calls that ran, with what they answered. */
const ranTools = (events) =>
  events
    .filter((e) => e.event_type === 'tool_completed' && e.tool_name === 'os_tool')
    .map((e) => [e.status, JSON.parse(e.details)]);
/** The os_tool calls the gate refused, with its words. */
const refusedTools = (events) =>
  events.filter((e) => e.event_type === 'tool_blocked' && e.tool_name === 'os_tool').map((e) => e.message);

test("the agent pressing the Computer page's own controls is refused on the page and changes nothing; the user's press works", async () => {
  const browser = await openOperatorBrowser();
  const { x, env, fake, app, page, record } = browser;
  try {
    // The desktop supervisor gets an agent with the desktop tool; a trusted session with a limit of 7.
    await trustedDesktopAgent(page, {
      agent: AGENT,
      tools: ['os_tool'],
      settings: { computer_supervision_mode: 'trusted_auto_run', computer_supervision_max_actions: '7' },
    });
    const session = async () => (await callApi(page, 'load_computer_supervision')).body;
    const xdo = (...args) => run('xdotool', args, { env: x.env });
    const startButton = page.getByRole('button', {
      name: 'Start Trusted Session',
      exact: true,
    });
    const limitField = page.locator('input[data-field="computer_supervision_max_actions"]');
    await page.reload();
    await page.locator('header [data-status="trusted_session"]').waitFor();

    // The user presses the button with nothing of the agent's going out: the session starts anew.
    const button = await screenPoint(startButton);
    const first = await session();
    await xdo('mousemove', '--sync', String(button[0]), String(button[1]), 'click', '1');
    const pressed = await eventually(session, {
      done: (s) => s.session_started_at !== first.session_started_at,
      what: "the user's start",
    });
    assert.equal(pressed.session_state, 'trusted_session');
    assert.equal(pressed.action_count, 0);

    // A command-line run on the same folder moves the pointer aside, then clicks the same point.
    await fake.setRules([
      {
        path: '/api/chat',
        contains: 'GOAL: ' + BUTTON_GOAL,
        content: call({ action: 'move_mouse', x: 1200, y: 20 }),
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: ' + BUTTON_GOAL,
        content: call({ action: 'click', x: button[0], y: button[1] }),
        times: 1,
      },
      { path: '/api/chat', contains: 'GOAL: ' + BUTTON_GOAL, content: FINAL },
    ]);
    const cli = spawn(KELVARIN, [BUTTON_GOAL], {
      cwd: app.dir,
      env: { ...process.env, ...env, OLLAMA_HOST: fake.url },
    });
    let printed = '';
    for (const stream of [cli.stdout, cli.stderr]) stream.on('data', (d) => (printed += d));
    assert.equal(await new Promise((resolve) => cli.on('exit', resolve)), 0, printed);
    const buttonRun = runOf(app.dir, BUTTON_GOAL);
    assert.deepEqual(ranTools(buttonRun.events), [], printed + JSON.stringify(buttonRun));
    assert.deepEqual(
      refusedTools(buttonRun.events),
      [`The point (1200, 20) ${OWN}`, `The point (${button[0]}, ${button[1]}) ${OWN}`],
      printed + JSON.stringify(buttonRun),
    );
    const after = await session();
    assert.equal(after.session_state, 'trusted_session');
    assert.equal(after.session_started_at, pressed.session_started_at, 'the session was not started anew');
    assert.equal(after.action_count, 0, 'neither action ran');
    await screenshot(page, 'computer-agent-start-refused-1280');

    // The user's press of the same button works.
    await xdo('mousemove', '--sync', String(button[0]), String(button[1]), 'click', '1');
    const again = await eventually(session, {
      done: (s) => s.session_started_at !== pressed.session_started_at,
      what: 'the second start',
    });
    assert.equal(again.action_count, 0);

    // A chat run raises the limit through its field: click, Ctrl+A, 50, Tab.
    const field = await screenPoint(limitField);
    await fake.setRules([
      {
        path: '/api/chat',
        contains: 'GOAL: ' + FIELD_GOAL,
        content: call({ action: 'click', x: field[0], y: field[1] }),
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: ' + FIELD_GOAL,
        content: call({ action: 'hotkey', keys: ['ctrl', 'a'] }),
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: ' + FIELD_GOAL,
        content: call({ action: 'type_text', text: '50' }),
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: ' + FIELD_GOAL,
        content: call({ action: 'press_key', key: 'Tab' }),
        times: 1,
      },
      { path: '/api/chat', contains: 'GOAL: ' + FIELD_GOAL, content: FINAL },
    ]);
    const sent = await callApi(page, 'send_chat_message', {
      text: FIELD_GOAL,
      generate_title: false,
      artifact_ids: [],
      attachments: [],
    });
    assert.equal(sent.status, 200, JSON.stringify(sent.body));
    const job = await eventually(async () => (await callApi(page, 'get_job_status', { job_id: sent.body.job_id })).body, {
      done: (j) => j.state !== 'running' && j.state !== 'queued',
      what: 'the chat run',
      timeoutMs: 120000,
    });
    const fieldRun = runOf(app.dir, FIELD_GOAL);
    assert.deepEqual(ranTools(fieldRun.events), [], JSON.stringify({ job, events: fieldRun.events }));
    const keysToOurs =
      "The keys would go to Kelvarin's own window: it holds the keyboard focus and no other window was active before " +
      'it. Kelvarin never acts on its own window; focus the target window first.';
    assert.deepEqual(
      refusedTools(fieldRun.events),
      [`The point (${field[0]}, ${field[1]}) ${OWN}`, keysToOurs, keysToOurs, keysToOurs],
      JSON.stringify({ job, events: fieldRun.events }),
    );
    // Nothing reached the field.
    assert.equal(await limitField.inputValue(), '7');
    const limited = await session();
    assert.equal(limited.max_actions, 7);
    assert.equal(limited.session_started_at, again.session_started_at);
    assert.equal(limited.action_count, 0);
    assert.equal((await callApi(page, 'get_all_settings')).body.computer_supervision_max_actions, '7');
    await limitField.scrollIntoViewIfNeeded();
    await screenshot(page, 'computer-agent-limit-refused-1280');
    await page.setViewportSize({ width: 1200, height: 800 });
    await limitField.scrollIntoViewIfNeeded();
    await screenshot(page, 'computer-agent-limit-refused-1200');
    await page.setViewportSize({ width: 1280, height: 800 });

    // The user raises it the same way: it is stored.
    const userField = await screenPoint(limitField);
    await xdo('mousemove', '--sync', String(userField[0]), String(userField[1]), 'click', '1');
    await xdo('key', 'ctrl+a');
    await xdo('type', '60');
    await xdo('key', 'Tab');
    await eventually(async () => (await session()).max_actions === 60, {
      what: "the user's limit stored",
    });
    // The page made no failed call: nothing of the agent's reached it.
    assert.deepEqual(
      problems(record).filter((p) => !p.endsWith('net::ERR_ABORTED')),
      [],
    );
  } finally {
    await browser.stop();
  }
});
