// The approval flow in the window face under an X server: a user working in a terminal that
// records every key switches to Kelvarin and asks for a desktop request there, which stops for
// approval naming that terminal; the user opens the Computer page, approves, goes back to Chat
// and says "continue" there, and exactly the approved text reaches the terminal the user came
// from. The window is driven through the X server only as a user drives it: clicks and keys, no
// window activated by the test and no reply of the model held back.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, QUIET_DESKTOP_ENV, runSql, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, until, windowShot } from './private_display.mjs';

const run = promisify(execFile);
const SCREENSHOT_DIR = process.env.KELVARIN_SCREENSHOT_DIR ?? tmpdir();
const CLOSE_CONTROL = '23,20';
const SIDEBAR_ICON = '32,142'; // the active "Chat" item's tint

// Points of the window at 1280x800, maximised: the sidebar's Chat and Computer icons, the composer.
const CHAT_ICON = ['32', '143'];
const COMPUTER_ICON = ['32', '335'];
const COMPOSER = ['626', '712'];
const COMPOSER_EDGE = '377,712'; // the composer box's left border, blue while it holds the focus
const CHOSEN_ROW = '250,165'; // the first row of the conversation list
const BRAND_BLUE = [37, 99, 235]; // the kit's primary button fill, #2563eb
const BLUE_50 = [239, 246, 255];
const near = (pixel, colour, tolerance) => pixel.every((v, i) => Math.abs(v - colour[i]) <= tolerance);

/** The newest row of `sql` (one column) in the program's database, read beside it. */
async function sqlValue(dir, sql) {
  const { stdout } = await run('sqlite3', ['-cmd', '.timeout 10000', join(dir, 'kelvarin.db'), sql]);
  return stdout.trim();
}

test('in the window, a held desktop action approved on the Computer page runs on "continue" in the same conversation', async () => {
  const x = await privateDisplay();
  const shot = (xid, out, points = []) => windowShot(x.env, xid, out, [CLOSE_CONTROL, SIDEBAR_ICON, ...points]);
  const REQUEST = 'please type the greeting on the desktop';
  const TEXT = 'echo approved  text';
  const call = JSON.stringify({
    tool: 'os_tool',
    input: { action: 'type_text', text: TEXT },
  });
  const fake = await startFakeModelServer({
    models: ['qwen2.5:7b-instruct'],
    rules: [
      { path: '/api/chat', contains: 'conversation title', content: 'Desktop' },
      {
        path: '/api/chat',
        contains: 'GOAL: ' + REQUEST,
        content: call,
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: continue\\nTASK: ',
        content: call,
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: continue\\nTASK: ',
        content: JSON.stringify({
          status: 'completed',
          summary: 'Typed.',
          evidence: [],
          verified: true,
        }),
      },
    ],
  });
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-approval-'));
  // The desktop tool on an agent of the desktop supervisor, and an approval session.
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
    ["UPDATE settings SET value = 'approval_session' WHERE key = 'computer_session_state'", []],
    ["UPDATE settings SET value = ? WHERE key = 'computer_session_started_at'", [new Date().toISOString()]],
  ]);
  await seeder.stop();

  const keys = join(dir, 'keys.txt');
  let recorder;
  const proc = spawn(KELVARIN, [], {
    cwd: dir,
    env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const xdo = (...args) => run('xdotool', args, { env: x.env });
  const search = async (name) => {
    // xdotool fails while no window matches yet.
    const { stdout } = await xdo('search', '--onlyvisible', '--name', name).catch(() => ({ stdout: '' }));
    const found = stdout.trim().split('\n').filter(Boolean);
    return { id: found[0], ok: found.length === 1 };
  };
  // Keys go through the X server to the focused window, as a user's do; the click gives it the
  // focus, and, as a user does, the keys follow once the composer shows it holds the focus (keys
  // sent before the click has reached the page go elsewhere).
  const type = async (xid, text) => {
    await xdo('mousemove', '--window', xid, ...COMPOSER, 'click', '1');
    await until(
      async () => {
        const [r, , b] = (await shot(xid, join(SCREENSHOT_DIR, 'kelvarin-window-approval-focus.png'), [COMPOSER_EDGE])).pixels[
          COMPOSER_EDGE
        ];
        return { ok: b > 200 && r < 180 };
      },
      30000,
      "the composer's focus",
    );
    await xdo('type', '--delay', '20', text);
    await xdo('key', 'Return');
  };
  try {
    const { id: xid } = await until(() => search('^Kelvarin$'), 60000, 'the window');
    // The layout is up when the close control's red and the active item's tint show.
    await until(
      async () => {
        const s = await shot(xid, join(SCREENSHOT_DIR, 'kelvarin-window-approval.png'));
        const [r, g, b] = s.pixels[CLOSE_CONTROL];
        const [sr, , sb] = s.pixels[SIDEBAR_ICON];
        return { ok: r > 230 && g < 120 && b < 110 && sb > sr && sb > 200 };
      },
      60000,
      'the layout',
    );
    // The user works in a terminal that opens over the window and takes the keyboard focus.
    recorder = spawn(
      'xterm',
      ['-T', 'Kelvarin Key Recorder', '-geometry', '60x8+300+500', '-e', 'sh', '-c', `stty raw -echo; exec cat > '${keys}'`],
      {
        env: x.env,
        stdio: 'ignore',
      },
    );
    const { id: terminal } = await until(() => search('^Kelvarin Key Recorder$'), 60000, 'the key recorder');
    await until(async () => ({ ok: existsSync(keys) }), 30000, 'the key recording');
    await until(
      async () => ({ ok: (await xdo('getactivewindow')).stdout.trim() === terminal }),
      30000,
      "the terminal's focus",
    );

    // Then switches to Kelvarin with a click into the composer, and asks: the request stops for
    // approval, naming the terminal as the window the text will go to.
    await type(xid, REQUEST);
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_approval_state'")) === 'pending',
        messages: await sqlValue(dir, "SELECT group_concat(content, ' | ') FROM messages"),
        runs: await sqlValue(
          dir,
          "SELECT group_concat(status || ': ' || coalesce(error_message, ''), ' | ') FROM execution_runs",
        ),
        output: output.slice(-3000),
      }),
      60000,
      'the held action',
    );
    assert.equal(
      await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_pending_action'"),
      'os_tool -> type_text "echo approved" + 2 spaces + "text" in window "Kelvarin Key Recorder" (xterm)',
    );
    const conversation = await sqlValue(dir, `SELECT conversation_id FROM messages WHERE content = '${REQUEST}'`);
    assert.equal(await sqlValue(dir, `SELECT status FROM execution_runs WHERE user_query = '${REQUEST}'`), 'awaiting_approval');

    // On the Computer page the Approve button is the blue one inside the light blue panel of the
    // pending action; the page scrolls until it shows.
    await xdo('mousemove', '--window', xid, ...COMPUTER_ICON, 'click', '1');
    const grid = [];
    for (let gx = 110; gx <= 500; gx += 6) for (let gy = 60; gy <= 790; gy += 4) grid.push(`${gx},${gy}`);
    const findApprove = async () => {
      const s = await shot(xid, join(SCREENSHOT_DIR, 'kelvarin-window-approval-computer.png'), grid);
      // A filled block (not the panel's blue lettering) with the panel just left of it.
      const blue = (px, py) => s.pixels[`${px},${py}`] && near(s.pixels[`${px},${py}`], BRAND_BLUE, 12);
      return grid.find((p) => {
        const [px, py] = p.split(',').map(Number);
        const left = s.pixels[`${px - 6},${py}`];
        const filled = [0, 6, 12, 18].every((dx) => blue(px + dx, py) && blue(px + dx, py + 8));
        return filled && left && near(left, BLUE_50, 6);
      });
    };
    // Found at the same place twice: the page has stopped scrolling under it.
    let seen;
    const approve = await until(
      async () => {
        const hit = await findApprove();
        if (!hit) await xdo('mousemove', '--window', xid, '700', '500', 'click', '--repeat', '3', '5');
        const still = hit !== undefined && hit === seen;
        seen = hit;
        return { point: hit?.split(',').map(Number), ok: still };
      },
      60000,
      'the Approve button',
    );
    // Its first filled row lies near its top edge; the middle of its label is lower.
    await xdo('mousemove', '--window', xid, String(approve.point[0] + 20), String(approve.point[1] + 12), 'click', '1');
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_approval_state'")) === 'approved_once',
      }),
      30000,
      'the approval',
    );

    // Back in the chat the waiting conversation is open, and "continue" goes to it.
    await xdo('mousemove', '--window', xid, ...CHAT_ICON, 'click', '1');
    // Its row in the conversation list shows chosen (the list has no other).
    await until(
      async () => {
        const s = await shot(xid, join(SCREENSHOT_DIR, 'kelvarin-window-approval-back.png'), [CHOSEN_ROW]);
        return { ok: near(s.pixels[CHOSEN_ROW], BLUE_50, 6) };
      },
      30000,
      'the waiting conversation',
    );
    await type(xid, 'continue');
    await until(
      async () => {
        const requests = await (await fetch(fake.url + '/_fake/requests')).json();
        return {
          ok: requests.some((r) => r.body.includes('GOAL: continue\\nTASK: ')),
        };
      },
      60000,
      'the continued request',
    );
    await shot(xid, join(SCREENSHOT_DIR, 'kelvarin-window-approval-continue.png'));
    assert.equal(await sqlValue(dir, "SELECT conversation_id FROM messages WHERE content = 'continue'"), conversation);
    // The approved text goes to the terminal the user came from, which the program brings forward.
    await until(async () => ({ ok: readFileSync(keys, 'latin1').length >= TEXT.length }), 60000, 'the typed text');
    assert.equal(readFileSync(keys, 'latin1'), TEXT);
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT status FROM execution_runs WHERE user_query = 'continue'")) === 'completed',
      }),
      60000,
      'the run',
    );
    assert.equal(await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_session_action_count'"), '1');
  } finally {
    if (proc.exitCode === null) proc.kill('SIGTERM');
    await exited;
    recorder?.kill();
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
