// An open select popup of Kelvarin's takes no agent input. In the window face under an X server,
// the user starts a trusted session on the Computer page with its button and opens the
// Supervision Mode select with a click; its list is an override-redirect popup that holds the
// keyboard and the pointer. The model then types into, presses a key at, and clicks over the
// popup's first item where it lies above the allowed terminal: each is refused in words, the
// terminal receives nothing, and the mode stays as the page and the database show it.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, QUIET_DESKTOP_ENV, runSql, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, until, windowShot } from './private_display.mjs';
import { openWindowFace, SCREENSHOT_DIR, sqlValue } from './window_face.mjs';

const run = promisify(execFile);
const GOAL = 'please pick the first entry on the desktop';
const COMPUTER_ICON = ['32', '335'];
const MARGIN = ['80', '600']; // the page's bare left margin
const EMERALD = [5, 150, 105]; // the kit's success button fill, Start Trusted Session
const SELECT_FILL = [244, 244, 244]; // the select's own grey
const MODE_OPTIONS = 4;
const near = (pixel, colour, tolerance) => pixel && pixel.every((v, i) => Math.abs(v - colour[i]) <= tolerance);
const call = (input) => JSON.stringify({ tool: 'os_tool', input });

// The shown override-redirect children of the root (popups and menus), from the X server.
async function popups(env) {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env });
  const found = [];
  for (const line of stdout.split('\n')) {
    const m = /^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)$/.exec(line);
    if (!m || Number(m[2]) < 20 || Number(m[3]) < 20) continue;
    const { stdout: stats } = await run('xwininfo', ['-id', m[1], '-stats'], {
      env,
    }).catch(() => ({ stdout: '' }));
    if (/Map State: IsViewable/.test(stats) && /Override Redirect State: yes/.test(stats))
      found.push({
        id: m[1],
        x: Number(m[6]),
        y: Number(m[7]),
        width: Number(m[2]),
        height: Number(m[3]),
      });
  }
  return found;
}

// A window's frame on the screen, from the X server.
async function geometry(env, id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env });
  const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: n('Absolute upper-left X'),
    y: n('Absolute upper-left Y'),
    width: n('Width'),
    height: n('Height'),
  };
}

const inside = (box, [px, py]) => px >= box.x && py >= box.y && px < box.x + box.width && py < box.y + box.height;

test("an open select popup of Kelvarin's takes none of the model's keys or clicks and the mode stays", async () => {
  const x = await privateDisplay();
  const fake = await startFakeModelServer({
    models: ['qwen2.5:7b-instruct'],
    rules: [],
  });
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-select-'));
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
    ["UPDATE settings SET value = 'Allowed Target' WHERE key = 'computer_supervision_allowlist'", []],
  ]);
  await seeder.stop();
  const mode = () => sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_supervision_mode'");

  const keys = join(dir, 'terminal.keys');
  let terminal;
  let face;
  try {
    face = await openWindowFace({
      x,
      dir,
      modelUrl: fake.url,
      name: 'kelvarin-window-select',
    });
    const { xid, xdo } = face;
    const rootShot = async (file) => {
      const { stdout } = await run('xwininfo', ['-root'], { env: x.env });
      return windowShot(x.env, /Window id: (0x[0-9a-f]+)/.exec(stdout)[1], join(SCREENSHOT_DIR, file));
    };
    // A place of the page that passes `is` over the grid, scrolled to with the wheel (`wheel`,
    // 4 up, 5 down) until it shows; it counts once found at the same place twice.
    const grid = [];
    for (let gx = 110; gx <= 560; gx += 6) for (let gy = 60; gy <= 790; gy += 4) grid.push(`${gx},${gy}`);
    const findOnPage = async (file, is, wheel, what) => {
      let seen;
      const found = await until(
        async () => {
          const s = await face.shot(xid, file, grid);
          const at = (px, py) => s.pixels[`${px},${py}`];
          const hit = grid.find((p) => is(at, ...p.split(',').map(Number)));
          if (!hit) await xdo('mousemove', '--window', xid, '700', '500', 'click', '--repeat', '3', wheel);
          const still = hit !== undefined && hit === seen;
          seen = hit;
          return { point: hit?.split(',').map(Number), ok: still };
        },
        60000,
        what,
      );
      return found.point;
    };

    // The user opens the Computer page and starts a trusted session with its green button.
    await xdo('mousemove', '--window', xid, ...COMPUTER_ICON, 'click', '1');
    const button = await findOnPage(
      'kelvarin-window-select-session.png',
      (at, px, py) => [0, 6, 12, 18].every((dx) => near(at(px + dx, py), EMERALD, 12) && near(at(px + dx, py + 8), EMERALD, 12)),
      '5',
      'the Start Trusted Session button',
    );
    await xdo('mousemove', '--window', xid, String(button[0] + 9), String(button[1] + 4), 'click', '1');
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_session_state'")) === 'trusted_session',
      }),
      30000,
      'the trusted session',
    );

    // The Supervision Mode select: a wide block of its grey, found above the session buttons.
    const select = await findOnPage(
      'kelvarin-window-select-field.png',
      (at, px, py) =>
        [0, 60, 120, 180, 240].every((dx) => near(at(px + dx, py), SELECT_FILL, 1) && near(at(px + dx, py + 24), SELECT_FILL, 1)),
      '4',
      'the Supervision Mode select',
    );
    const opener = [String(select[0] + 60), String(select[1] + 16)];
    // What the select shows: its inside, clear of the border that shows the focus.
    const label = [];
    for (let lx = select[0] + 6; lx <= select[0] + 330; lx += 2)
      for (let ly = select[1] + 4; ly <= select[1] + 34; ly += 2) label.push(`${lx},${ly}`);
    const shown = async (file) => (await face.shot(xid, file, label)).pixels;
    await xdo('mousemove', '--window', xid, ...opener);
    const before = await shown('kelvarin-window-select-before.png');

    // The user clicks the select open; its list is read from the X server as it shows.
    const openPopup = async () => {
      await xdo('mousemove', '--window', xid, ...opener, 'click', '1');
      const found = await until(
        async () => {
          const shown = await popups(x.env);
          return { ok: shown.length === 1, popup: shown[0] };
        },
        30000,
        'the select popup',
      );
      return found.popup;
    };
    const first = await openPopup();
    // Where the first item ("Observe Only") lies, from the popup's frame.
    const item = (popup) => [popup.x + Math.floor(popup.width / 2), popup.y + Math.floor(popup.height / (2 * MODE_OPTIONS))];
    await xdo('key', 'Escape');
    await until(async () => ({ ok: (await popups(x.env)).length === 0 }), 30000, 'the popup closed');

    // The user's terminal, allowed on the desktop, opens where the list drops down, and takes the
    // focus; then the user goes back to Kelvarin with a click on its page and opens the list again.
    terminal = spawn(
      'xterm',
      [
        '-T',
        'Allowed Target',
        '-geometry',
        `60x8+${first.x}+${Math.max(0, first.y - 20)}`,
        '-e',
        'sh',
        '-c',
        `stty raw -echo; exec cat > '${keys}'`,
      ],
      { env: x.env, stdio: 'ignore' },
    );
    const found = async (name) => {
      const { stdout } = await xdo('search', '--onlyvisible', '--name', name).catch(() => ({ stdout: '' }));
      const ids = stdout.trim().split('\n').filter(Boolean);
      return ids.length === 1 && ids[0];
    };
    const target = await until(() => found('^Allowed Target$'), 30000, 'the terminal');
    await until(() => ({ ok: statSync(keys, { throwIfNoEntry: false }) !== undefined }), 30000, 'the recording');
    const active = async () => (await xdo('getactivewindow')).stdout.trim();
    await until(async () => ({ ok: (await active()) === target }), 30000, "the terminal's focus");
    await xdo('mousemove', '--window', xid, ...MARGIN, 'click', '1');
    await until(async () => ({ ok: (await active()) === String(xid) }), 30000, "Kelvarin's focus");
    const popup = await openPopup();
    const point = item(popup);
    const terminalBox = await geometry(x.env, target);
    assert.ok(inside(popup, point) && inside(terminalBox, point), JSON.stringify({ popup, terminalBox, point }));
    const open = await rootShot('kelvarin-window-select-popup.png');
    assert.deepEqual([open.width, open.height], [1280, 800]);

    // The model's turn, from a command line beside the window: a key for the first item, Return,
    // and a click on it.
    const keyboardHeld =
      'Another program holds the keyboard (an open menu or popup, or the window manager\'s switcher), so the keys would go to it instead of the focused Kelvarin\'s own window "Kelvarin" (kelvarin). ';
    const cases = [
      {
        input: { action: 'type_text', text: 'o' },
        words: keyboardHeld + '0 of 1 characters went to the window "Allowed Target" (xterm); the rest was not typed.',
      },
      {
        input: { action: 'press_key', key: 'enter' },
        words: keyboardHeld + 'Nothing more was sent.',
      },
      {
        input: { action: 'click', x: point[0], y: point[1] },
        words:
          'A popup or menu (window "kelvarin" (kelvarin)) lies over the point and would take the click. Nothing more was sent.',
      },
    ];
    const steps = cases.map((c) => c.input);
    await fake.setRules([
      ...steps.map((input) => ({
        path: '/api/chat',
        contains: 'GOAL: ' + GOAL,
        content: call(input),
        times: 1,
      })),
      {
        path: '/api/chat',
        contains: 'GOAL: ' + GOAL,
        content: JSON.stringify({
          status: 'completed',
          summary: 'Done.',
          evidence: [],
          verified: true,
        }),
      },
    ]);
    const cli = spawn(KELVARIN, [GOAL], {
      cwd: dir,
      env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url },
    });
    let printed = '';
    for (const stream of [cli.stdout, cli.stderr]) stream.on('data', (d) => (printed += d));
    assert.equal(await new Promise((resolve) => cli.on('exit', resolve)), 0, printed);

    const events = JSON.parse(
      (
        await run('sqlite3', [
          '-json',
          '-cmd',
          '.timeout 10000',
          join(dir, 'kelvarin.db'),
          `SELECT event_type, status, message, details FROM execution_events WHERE run_id = (SELECT id FROM execution_runs WHERE user_query = '${GOAL}') AND tool_name = 'os_tool' ORDER BY sequence`,
        ])
      ).stdout || '[]',
    );
    // Each action was answered as not delivered, in words saying what held the input.
    assert.deepEqual(
      events.map((e) => e.event_type),
      cases.flatMap(() => ['tool_requested', 'tool_completed']),
      JSON.stringify(events),
    );
    cases.forEach((c, i) => {
      const [asked, answered] = events.slice(2 * i, 2 * i + 2);
      assert.deepEqual(JSON.parse(asked.details), c.input);
      assert.equal(answered.status, 'failed', JSON.stringify(answered));
      assert.equal(answered.details, "Tool error: Tool 'os_tool' failed: " + c.words);
    });
    // The list is still open: nothing the model sent reached it.
    assert.equal((await popups(x.env)).length, 1);
    await rootShot('kelvarin-window-select-after.png');

    // The user closes the list; the select shows what it showed before, the mode is stored unchanged.
    await xdo('key', 'Escape');
    await until(async () => ({ ok: (await popups(x.env)).length === 0 }), 30000, 'the popup closed');
    const after = await shown('kelvarin-window-select-closed.png');
    const changed = label.filter((p) => !near(after[p], before[p], 8));
    assert.equal(changed.length, 0, `${changed.length} points of the select changed`);
    assert.equal(await mode(), 'session_trusted');
    assert.equal(statSync(keys).size, 0);
  } finally {
    terminal?.kill('SIGTERM');
    await face?.stop();
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
