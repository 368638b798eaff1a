// The window face under an X server: one window titled "Kelvarin" that opens wide enough for the
// two-column layout on a 1280x800 screen, draws an HTML chart in its frame, and whose title bar's
// controls reach the native window; in the window's engine a chart cannot reach the page. The
// test brings its own X server and window manager, so its pointer moves and focus changes never
// meet the desktop-control tests that share the session's display.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { descendants, eventually, KELVARIN, QUIET_DESKTOP_ENV, runSql, startFakeModelServer, startKelvarin } from './harness.mjs';

const run = promisify(execFile);
const SHOT = new URL('./window_shot.py', import.meta.url).pathname;
const WEBKIT_CHART = new URL('./webkit_chart.py', import.meta.url).pathname;
const CLOSE_CONTROL = '23,20';
const SIDEBAR_ICON = '32,142'; // the active "Chat" item's tint
const COLUMN_BORDER_X = 899; // the right column's left border at 1280 px: 1280 - 380 - 1
const FIRST_CONVERSATION = '200,165'; // the first row of the conversation list
const SCREENSHOT_DIR = process.env.KELVARIN_SCREENSHOT_DIR ?? tmpdir();

async function shot(xid, out, points = []) {
  const { stdout } = await run('/usr/bin/python3', [SHOT, xid, out, CLOSE_CONTROL, SIDEBAR_ICON, ...points], { env: displayEnv });
  return JSON.parse(stdout);
}

/** Options of a probe of the X server, the window manager or the window: a probe that throws
 *  (the thing is not up yet) is asked again; one that answers `ok: false` is not done. */
const probing = (timeoutMs, what) => ({
  done: (value) => Boolean(value) && !value.error && value.ok !== false,
  retryErrors: true,
  everyMs: 200,
  timeoutMs,
  what,
});

let displayEnv = {};

async function geometry(xid) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', xid], { env: displayEnv });
  return Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
}

/** Whether the window manager holds the window maximised. */
async function maximised(xid) {
  const { stdout } = await run('xprop', ['-id', xid, '_NET_WM_STATE'], { env: displayEnv });
  return /_NET_WM_STATE_MAXIMIZED_HORZ/.test(stdout) && /_NET_WM_STATE_MAXIMIZED_VERT/.test(stdout);
}

/** The window manager's state of the window: "Normal" or "Iconic". */
async function wmState(xid) {
  const { stdout } = await run('xprop', ['-id', xid, 'WM_STATE'], { env: displayEnv });
  return /window state: (\w+)/.exec(stdout)?.[1];
}

/** A private Xvfb with openbox; resolves once the window manager has taken the screen. */
async function privateDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    xvfb.stdio[3].once('data', (d) => resolve(d.toString().trim()));
    xvfb.once('exit', () => reject(new Error('Xvfb ended')));
  });
  const env = { ...process.env, DISPLAY: `:${number}` };
  let wm;
  const stop = async () => {
    for (const p of [wm, xvfb]) {
      if (p && p.exitCode === null && p.signalCode === null) {
        const gone = new Promise((r) => p.once('exit', r));
        p.kill('SIGTERM');
        await gone;
      }
    }
  };
  try {
    await eventually(async () => ({ ok: (await run('xdpyinfo', [], { env })).stdout.length > 0 }), probing(30000, 'the X server'));
    // openbox gives up when it meets the display too early; start it again if it has ended.
    await eventually(async () => {
      if (!wm || wm.exitCode !== null || wm.signalCode !== null) wm = spawn('openbox', [], { env, stdio: 'ignore' });
      const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
      return { ok: /window id/.test(stdout) };
    }, probing(60000, 'the window manager'));
  } catch (e) {
    await stop();
    throw e;
  }
  return { env, stop };
}

test('the window opens titled Kelvarin, shows the layout, and its controls act on it', async () => {
  const x = await privateDisplay();
  displayEnv = x.env;
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-'));
  // A conversation whose reply is an HTML chart, stored before the window opens.
  const seeder = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  runSql(dir, [
    ["INSERT INTO conversations (id, title, updated_at) VALUES (640001, 'Chart', '2999-12-31 00:00:00')", []],
    ["INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (6400011, 640001, 'user', 'chart please', '2999-12-31 00:00:00')", []],
    ["INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (6400012, 640001, 'assistant', ?, '2999-12-31 00:00:01')",
      ['---CHART_HTML---\n<html><body><script>document.documentElement.style.background = "rgb(255, 0, 255)";</script></body></html>']],
  ]);
  await seeder.stop();
  const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  try {
    // xdotool's own --sync gives up when another program's window vanishes mid-search.
    const { windows } = await eventually(async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Kelvarin$'], { env: x.env });
      const found = stdout.trim().split('\n').filter(Boolean);
      return { windows: found, ok: found.length > 0 };
    }, probing(60000, 'the window'));
    assert.equal(windows.length, 1, `windows titled Kelvarin: ${windows}`);
    const xid = windows[0];

    // The layout is up when the close control's red and the active item's tint show.
    const file = join(SCREENSHOT_DIR, 'kelvarin-window.png');
    const seen = await eventually(async () => {
      const s = await shot(xid, file);
      const [r, g, b] = s.pixels[CLOSE_CONTROL];
      const [sr, , sb] = s.pixels[SIDEBAR_ICON];
      return { ...s, ok: r > 230 && g < 120 && b < 110 && sb > sr && sb > 200 };
    }, probing(60000, 'the layout'));
    console.log(`screenshot: ${file} (${seen.width}x${seen.height})`);

    // Two columns: the right column's border runs down the window beside the chat.
    const border = Array.from({ length: 4 }, (_, i) => `${COLUMN_BORDER_X},${300 + i * 130}`);
    const beside = Array.from({ length: 4 }, (_, i) => `${COLUMN_BORDER_X - 2},${300 + i * 130}`);
    const columns = await eventually(async () => {
      const s = await shot(xid, file, [...border, ...beside]);
      const line = border.every((p, i) => s.pixels[p].every((v, c) => Math.abs(v - [226, 232, 240][c]) <= 4) && s.pixels[beside[i]][0] > 240);
      return { ...s, ok: line };
    }, probing(30000, 'the two-column layout'));
    assert.equal(columns.width, 1280);

    // An HTML chart draws in its frame, under the window's sandbox and policy: its script paints it.
    const grid = [];
    for (let gx = 380; gx <= 880; gx += 50) for (let gy = 180; gy <= 660; gy += 40) grid.push(`${gx},${gy}`);
    let clicked = 0;
    const chart = await eventually(async () => {
      if (Date.now() - clicked > 3000) {
        clicked = Date.now();
        await run('xdotool', ['mousemove', '--window', xid, ...FIRST_CONVERSATION.split(','), 'click', '1'], { env: x.env });
      }
      const s = await shot(xid, join(SCREENSHOT_DIR, 'kelvarin-window-chart.png'), grid);
      const painted = grid.filter((p) => { const [r, g, b] = s.pixels[p]; return r > 240 && g < 20 && b > 240; });
      return { ...s, painted: painted.length, ok: painted.length >= 3 };
    }, probing(60000, 'the HTML chart'));
    console.log(`chart screenshot: ${join(SCREENSHOT_DIR, 'kelvarin-window-chart.png')} (${chart.painted} points painted)`);
    assert.match(output, /📍 Kelvarin launched with args: \[".*kelvarin"\]/);
    assert.match(output, /✅ Database resource initialization successful!/);
    // The page's render line reaches our log as it is (start-up has ended by the first render
    // here, so that one already draws the layout).
    const renders = output.split('\n').filter((l) => l === '🏗️  App component rendering...').length;
    assert.ok(renders >= 1, output);

    // The window draws without a GPU, so the program itself maps no GL driver (under Mesa that is
    // the software rasteriser with libLLVM, tens of megabytes).
    const gl = readFileSync(`/proc/${proc.pid}/maps`, 'utf8').split('\n').filter((l) => /_dri\.so|libLLVM|libGLX_mesa|libEGL_mesa/.test(l));
    assert.deepEqual(gl, [], 'GL driver mapped in the program');

    // Where bubblewrap can make a sandbox here, the page's web process lives in it: in a process
    // namespace of its own.
    const bwrapWorks = await run('bwrap', ['--ro-bind', '/', '/', '--dev', '/dev', '--proc', '/proc', '--unshare-all', '--die-with-parent', 'true'])
      .then(() => true, () => false);
    if (bwrapWorks) {
      assert.match(output, /🛡️ The window's web process runs in its sandbox/);
      // bwrap names the web process among its arguments; the process itself runs it as its program.
      const webProcesses = descendants(proc.pid).filter((pid) =>
        readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].endsWith('/WebKitWebProcess'));
      assert.ok(webProcesses.length > 0, 'no web process under the program');
      for (const pid of webProcesses) assert.notEqual(readlinkSync(`/proc/${pid}/ns/pid`), readlinkSync(`/proc/${proc.pid}/ns/pid`));
    } else {
      assert.match(output, /⚠️  The window's web process runs without its sandbox: bwrap cannot make a sandbox/);
    }

    // On a 1280x800 screen the window opens maximised: as wide as the screen, so the pages lay
    // out in two columns. The green control restores it, a second click maximises it again.
    await run('xdotool', ['windowactivate', '--sync', xid], { timeout: 15000, env: x.env });
    const initial = await geometry(xid);
    assert.equal(Number(initial.WIDTH), 1280, JSON.stringify(initial));
    assert.equal(await maximised(xid), true);
    for (const want of [false, true, false]) {
      await run('xdotool', ['mousemove', '--window', xid, '67', '20', 'click', '1'], { env: x.env });
      await eventually(async () => ({ ok: (await maximised(xid)) === want }), probing(15000, want ? 'maximise' : 'restore'));
    }

    // Pressing on the bar starts a native drag: the window follows the pointer until release.
    // The drag begins when the page's message reaches the window, so keep moving until it does.
    const before = await geometry(xid);
    await run('xdotool', ['mousemove', '--window', xid, '400', '20', 'mousedown', '1'], { env: x.env });
    let step = 0;
    const dragged = await eventually(async () => {
      step += 10;
      await run('xdotool', ['mousemove', '--window', xid, String(400 + step), String(20 + step)], { env: x.env });
      const g = await geometry(xid);
      return { ...g, ok: Number(g.X) !== Number(before.X) || Number(g.Y) !== Number(before.Y) };
    }, probing(15000, 'drag'));
    await run('xdotool', ['mouseup', '1'], { env: x.env });
    // It follows the pointer down and to the right, as far as the screen lets a window as wide as itself go.
    assert.ok(Number(dragged.X) >= Number(before.X) && Number(dragged.Y) >= Number(before.Y), `moved from ${JSON.stringify(before)} to ${JSON.stringify(dragged)}`);

    // The yellow control minimises; the window comes back when activated.
    // A loaded machine can drop a click that lands while the page still lays out its controls, so
    // the click is repeated until the window manager reports the window iconic.
    let clickedAt = 0;
    await eventually(async () => {
      if ((await wmState(xid)) === 'Iconic') return { ok: true };
      if (Date.now() - clickedAt > 2000) {
        clickedAt = Date.now();
        await run('xdotool', ['mousemove', '--window', xid, '45', '20', 'click', '1'], { env: x.env });
      }
      return { ok: false };
    }, probing(15000, 'minimise'));
    await run('xdotool', ['windowactivate', '--sync', xid], { timeout: 15000, env: x.env });
    await eventually(async () => ({ ok: (await wmState(xid)) === 'Normal' }), probing(15000, 'un-minimise'));

    // The red control closes the window, and the process ends with it.
    await run('xdotool', ['mousemove', '--window', xid, '23', '20', 'click', '1'], { env: x.env });
    assert.equal(await exited, 0);
  } finally {
    if (proc.exitCode === null) proc.kill('SIGTERM');
    await exited;
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

// The window's engine takes a chart from its own route the way Chromium does: it draws in its
// sandboxed frame under its own policy and nonce, and cannot reach the page.
test('in WebKit an HTML chart draws from its route in a frame of its own', async () => {
  const x = await privateDisplay();
  const app = await startKelvarin();
  try {
    const chart =
      '---CHART_HTML---\n<html><body><canvas id="k" width="40" height="20"></canvas><script>' +
      'document.getElementById("k").getContext("2d").fillRect(0, 0, 10, 10);' +
      'let reach = "isolated"; try { reach = parent.document.title; } catch (e) {}' +
      'parent.postMessage("drawn " + reach + " " + document.currentScript.nonce.length, "*");</script></body></html>';
    runSql(app.dir, [
      ["INSERT INTO conversations (id, title) VALUES (77, 'c')", []],
      ["INSERT INTO messages (id, conversation_id, role, content) VALUES (771, 77, 'assistant', ?)", [chart]],
    ]);
    const { stdout } = await run('/usr/bin/python3', [WEBKIT_CHART, app.entryUrl, '/charts/771/0'], { env: x.env, timeout: 60000 });
    assert.deepEqual(JSON.parse(stdout.trim().split('\n').at(-1)), { posted: 'drawn isolated 64' });
  } finally {
    await app.stop();
    await x.stop();
  }
});
