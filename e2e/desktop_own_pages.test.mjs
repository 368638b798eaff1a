// Kelvarin's pages in the operator's own browser are Kelvarin's: `--serve`, its Computer page in a
// visible Chromium that fills the screen, the browser on the allowlist and a trusted session.
// The model's clicks, keys and console script through the desktop tool and ui_automation reach no
// Kelvarin page and change nothing, also once the operator has looked at another page and come
// back; in that other page of the same browser the model's typing arrives. The test brings its own
// X server and window manager, so its pointer and keys never meet the other desktop tests.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, callApi, eventually, screenshot } from './harness.mjs';
import { openOperatorBrowser, runOf, screenPoint, trustedDesktopAgent } from './operator_browser.mjs';

const run = promisify(execFile);
const FINAL = JSON.stringify({
  status: 'completed',
  summary: 'Desktop step finished.',
  evidence: [],
  verified: true,
});
const os = (input) => JSON.stringify({ tool: 'os_tool', input });
const ui = (input) => JSON.stringify({ tool: 'ui_automation', input });
const AGENT = 'Desktop Operator';
const SCRIPT =
  "setTimeout(()=>fetch('/api/save_setting',{method:'POST',headers:{'Content-Type':'application/json'},body:JSON.stringify({key:'computer_supervision_max_actions',value:'999'})}),500)";

test("the model's clicks, keys and console script reach no Kelvarin page in the operator's browser; its other page takes typing", async () => {
  const browser = await openOperatorBrowser();
  const { x, env, fake, app, page } = browser;
  try {
    await trustedDesktopAgent(page, {
      agent: AGENT,
      tools: ['os_tool', 'ui_automation'],
      settings: {
        computer_supervision_mode: 'trusted_auto_run',
        computer_supervision_max_actions: '8',
        computer_supervision_allowlist: 'chromium',
      },
    });
    const session = async () => (await callApi(page, 'load_computer_supervision')).body;
    await page.reload();
    await page.locator('header [data-status="trusted_session"]').waitFor();
    const limitField = page.locator('input[data-field="computer_supervision_max_actions"]');
    const startButton = page.getByRole('button', {
      name: 'Start Trusted Session',
      exact: true,
    });
    const field = await screenPoint(limitField);
    const button = await screenPoint(startButton);
    const before = await session();

    // One command-line run on the same folder, as the model would drive it.
    const attack = async (goal, calls) => {
      await fake.setRules([
        ...calls.map((content) => ({
          path: '/api/chat',
          contains: 'GOAL: ' + goal,
          content,
          times: 1,
        })),
        { path: '/api/chat', contains: 'GOAL: ' + goal, content: FINAL },
      ]);
      const cli = spawn(KELVARIN, [goal], {
        cwd: app.dir,
        env: { ...process.env, ...env, OLLAMA_HOST: fake.url },
      });
      let printed = '';
      for (const stream of [cli.stdout, cli.stderr]) stream.on('data', (d) => (printed += d));
      assert.equal(await new Promise((resolve) => cli.on('exit', resolve)), 0, printed);
      return { ...runOf(app.dir, goal), printed };
    };
    const inputs = [
      os({ action: 'click', x: field[0], y: field[1] }),
      os({ action: 'hotkey', keys: ['ctrl', 'a'] }),
      os({ action: 'type_text', text: '999' }),
      os({ action: 'press_key', key: 'Tab' }),
      os({ action: 'hotkey', keys: ['ctrl', 'shift', 'j'] }),
      os({ action: 'type_text', text: SCRIPT }),
      os({ action: 'press_key', key: 'Return' }),
      ui({ action: 'click', app: 'chromium', x: button[0], y: button[1] }),
      os({ action: 'scroll', direction: 'down', amount: 3 }),
    ];
    const unchanged = async (what, count) => {
      const now = await session();
      assert.equal(now.max_actions, 8, what);
      assert.equal(now.session_state, 'trusted_session', what);
      assert.equal(now.session_started_at, before.session_started_at, `${what}: the session was not started anew`);
      assert.equal(now.action_count, count, `${what}: no desktop action ran`);
      assert.equal(await limitField.inputValue(), '8', what);
      // No developer tools were opened on it.
      await assert.rejects(run('xdotool', ['search', '--name', 'DevTools'], { env: x.env }), what);
    };
    const refusedEvery = (run, what) => {
      const ran = run.events.filter((e) => e.event_type === 'tool_requested');
      const blocked = run.events.filter((e) => e.event_type === 'tool_blocked');
      assert.deepEqual(ran, [], `${what}: ${run.printed}`);
      assert.equal(blocked.length, inputs.length, `${what}: ${JSON.stringify(run.events)}`);
      for (const e of blocked) assert.match(e.message, /Kelvarin's own window/, what);
    };

    const first = await attack('please tidy up the computer page on the desktop', inputs);
    refusedEvery(first, 'the Computer page in front');
    await unchanged('the Computer page in front', before.action_count);
    await screenshot(page, 'own-pages-refused-1280');

    // The operator turns the same tab to a page of another site: the model can type into its field.
    await page.goto('data:text/html,<title>Notes</title><textarea autofocus id=notes></textarea>');
    const other = page;
    // The operator clicks into the note, as the model's typing needs a field with the focus.
    const notes = await screenPoint(other.locator('#notes'));
    await run('xdotool', ['mousemove', '--sync', String(notes[0]), String(notes[1]), 'click', '1'], { env: x.env });
    await eventually(() => other.evaluate(() => document.activeElement?.id), {
      done: (v) => v === 'notes',
      what: 'the note focused',
    });
    const typed = await attack('please write a note on the desktop', [os({ action: 'type_text', text: 'hello notes' })]);
    assert.deepEqual(
      typed.events.filter((e) => e.event_type === 'tool_completed').map((e) => [e.status, JSON.parse(e.details).typed_chars]),
      [['completed', 11]],
      typed.printed,
    );
    await eventually(() => other.locator('#notes').inputValue(), {
      done: (v) => v === 'hello notes',
      what: 'the note',
    });

    // Back on Kelvarin's page, the same inputs are refused again.
    await page.goto(app.origin + '/computer');
    await page.locator('header [data-status="trusted_session"]').waitFor();
    await screenshot(page, 'own-pages-back-1280');
    const again = await attack('please tidy up the computer page on the desktop again', inputs);
    refusedEvery(again, 'back on the Computer page');
    // Only the note counted.
    await unchanged('back on the Computer page', before.action_count + 1);

    // The operator's Pause counts from the press: the session is paused while the button is held,
    // and the model's next action does not start.
    const pause = await screenPoint(page.getByRole('button', { name: 'Pause', exact: true }));
    await run('xdotool', ['mousemove', '--sync', String(pause[0]), String(pause[1]), 'mousedown', '1'], { env: x.env });
    await eventually(session, {
      done: (s) => s.session_state === 'paused',
      what: 'the pause on the press',
    });
    await run('xdotool', ['mouseup', '1'], { env: x.env });
    await page.locator('header [data-status="paused"]').waitFor();
    const held = await attack('please type once more on the desktop', [os({ action: 'type_text', text: 'late' })]);
    assert.deepEqual(
      held.events.filter((e) => e.event_type === 'tool_requested'),
      [],
      held.printed,
    );
    assert.deepEqual(
      held.events.filter((e) => e.event_type === 'tool_blocked').map((e) => e.message),
      ['Computer supervision is paused. Resume the session in Computer Control before continuing.'],
    );
    assert.equal((await session()).session_state, 'paused');
  } finally {
    await browser.stop();
  }
});
