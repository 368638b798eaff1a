// The window face under an X server: one window titled "Kelvarin" that opens wide enough for the
// two-column layout on a 1280x800 screen, draws an HTML chart in its frame, and whose title bar's
// controls reach the native window; every page of the sidebar opens in it; in the window's engine
// a chart cannot reach the page. The test brings its own X server and window manager, so its
// pointer moves and focus changes never meet the desktop-control tests that share the session's
// display.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { descendants, eventually, KELVARIN, QUIET_DESKTOP_ENV, runSql, SHOT_DIR, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, probing, until, windowShot } from './private_display.mjs';
import { assertHeaderLayout, caseSql, openCaseScript } from './layout_probe.mjs';

const run = promisify(execFile);
const WEBKIT_CHART = new URL('./webkit_chart.py', import.meta.url).pathname;
const WEBKIT_PROBE = new URL('./webkit_probe.py', import.meta.url).pathname;
const CLOSE_CONTROL = '23,20';
const SIDEBAR_ICON = '32,142'; // the active "Chat" item's tint
const COLUMN_BORDER_X = 899; // the right column's left border at 1280 px: 1280 - 380 - 1
const FIRST_CONVERSATION = '200,165'; // the first row of the conversation list
const SCREENSHOT_DIR = process.env.KELVARIN_SCREENSHOT_DIR ?? tmpdir();

async function shot(xid, out, points = []) {
  return windowShot(displayEnv, xid, out, [CLOSE_CONTROL, SIDEBAR_ICON, ...points]);
}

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

/** The windows titled Kelvarin on the display of `env`, once there is one. */
async function kelvarinWindows(env) {
  // xdotool's own --sync gives up when another program's window vanishes mid-search.
  const { windows } = await until(async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Kelvarin$'], { env });
    const found = stdout.trim().split('\n').filter(Boolean);
    return { windows: found, ok: found.length > 0 };
  }, 60000, 'the window');
  return windows;
}

/** Ends what a window test started, whatever state it is in. */
async function endWindowTest({ proc, exited, fake, x, dir }) {
  if (proc.exitCode === null) proc.kill('SIGTERM');
  await exited;
  await fake.stop();
  await x.stop();
  rmSync(dir, { recursive: true, force: true });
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
    const windows = await kelvarinWindows(x.env);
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
    await endWindowTest({ proc, exited, fake, x, dir });
  }
});

// Every page of the sidebar in the window on a 1280x800 screen (maximised): each opens, its item
// taking the active tint, and is saved once it has settled as <SHOT_DIR>/window-<page>.png.
test('every page of the sidebar opens in the window at 1280x800', async () => {
  const x = await privateDisplay();
  displayEnv = x.env;
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-'));
  const seeder = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  execFileSync('sqlite3', [join(dir, 'kelvarin.db'), caseSql(5602)]);
  await seeder.stop();
  const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const PAGES = ['conversations', 'agents', 'workflows', 'tools', 'computer', 'supervisors', 'planners', 'settings'];
  // Points over the page, away from the composer's typed placeholder, compared shot to shot.
  const grid = [];
  for (let gx = 100; gx < 1280; gx += 60) for (let gy = 60; gy < 640; gy += 45) grid.push(`${gx},${gy}`);
  try {
    const [xid] = await kelvarinWindows(x.env);
    mkdirSync(SHOT_DIR, { recursive: true });
    for (const [i, name] of PAGES.entries()) {
      const icon = `32,${142 + i * 48}`;
      const out = join(SHOT_DIR, `window-${name}.png`);
      let clickedAt = 0;
      // The pointer leaves the item so that its hover colour does not pass for the active tint.
      await until(async () => {
        if (Date.now() - clickedAt > 3000) {
          clickedAt = Date.now();
          await run('xdotool', ['mousemove', '--window', xid, ...icon.split(','), 'click', '1', 'mousemove', '--window', xid, '32', '700'], { env: x.env });
        }
        const s = await shot(xid, out, [icon]);
        const [r, , b] = s.pixels[icon];
        return { ...s, ok: s.width === 1280 && b > r && b > 200 };
      }, 60000, `the ${name} page`);
      if (name === 'conversations') await run('xdotool', ['mousemove', '--window', xid, ...FIRST_CONVERSATION.split(','), 'click', '1', 'mousemove', '--window', xid, '32', '700'], { env: x.env });
      let last = '';
      await until(async () => {
        const seen = JSON.stringify((await shot(xid, out, grid)).pixels);
        const settled = seen === last;
        last = seen;
        return { ok: settled };
      }, 30000, `the ${name} page to settle`);
      console.log(`page screenshot: ${out}`);
    }
  } finally {
    await endWindowTest({ proc, exited, fake, x, dir });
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

/** A chart reply as the program's renderer draws it: the command line asked for a bar chart, the
 *  fake model answering with the charting call; its SVG taken from the printed reply. */
async function renderedChart(fakeUrl, dir) {
  const call = JSON.stringify({ tool: 'charting', input: { chart_type: 'bar', title: 'Quarterly orders', labels: ['Q1', 'Q2', 'Q3', 'Q4'], data: [120, 340, 210, 400] } });
  await fetch(`${fakeUrl}/_fake/rules`, { method: 'POST', body: JSON.stringify({ rules: [{ path: '/api/chat', content: call }] }) });
  const { stdout } = await run(KELVARIN, ['draw the quarterly orders as a bar chart'], { cwd: dir, env: { ...process.env, OLLAMA_HOST: fakeUrl }, timeout: 120000 });
  const svg = /<svg[\s\S]*<\/svg>/.exec(stdout)?.[0];
  assert.ok(svg, stdout);
  return `---CHART_SVG---\n${svg}`;
}

// An SVG chart reply in the window's engine at 1280x800 and in the window itself: every text of
// the chart at least 11 px on screen, and drawing it breaks none of the page's policy.
test('in WebKit at 1280x800 an SVG chart reply reads: every text at least 11 px, no policy error', async () => {
  const x = await privateDisplay();
  displayEnv = x.env;
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-'));
  const chart = await renderedChart(fake.url, dir);
  const app = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  let proc;
  let exited;
  try {
    runSql(dir, [
      ["INSERT INTO conversations (id, title, updated_at) VALUES (650001, 'Orders chart', '3000-01-01 00:00:00')", []],
      ["INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (6500011, 650001, 'user', 'chart the orders', '3000-01-01 00:00:00')", []],
      ["INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (6500012, 650001, 'assistant', ?, '3000-01-01 00:00:01')", [chart]],
    ]);
    const probe = spawn('/usr/bin/python3', [WEBKIT_PROBE, app.entryUrl, '1280', '800'], { env: x.env });
    let stdout = '';
    let stderr = '';
    probe.stdout.on('data', (d) => (stdout += d));
    probe.stderr.on('data', (d) => (stderr += d));
    probe.stdin.end(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.sample));
      const until = async (test) => {
        for (let i = 0; i < 1200; i++) {
          const found = test();
          if (found) return found;
          await new Promise((r) => setTimeout(r, 50));
        }
        throw new Error('timed out: ' + test);
      };
      (await until(() => document.querySelector('.conversation-row[data-conversation-id="650001"] button'))).click();
      const svg = await until(() => document.querySelector('.reply-message .chart-svg > svg'));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const shown = [...svg.querySelectorAll('text')].filter((t) => getComputedStyle(t).display !== 'none' && t.textContent.trim() !== '');
      const scale = svg.getScreenCTM().a;
      return {
        texts: shown.map((t) => t.textContent),
        font: Math.min(...shown.map((t) => parseFloat(getComputedStyle(t).fontSize) * scale)),
        box: Math.min(...shown.map((t) => t.getBoundingClientRect().height)),
        width: svg.getBoundingClientRect().width,
        violations,
      };
    `);
    await new Promise((resolve) => probe.on('exit', resolve));
    const answer = JSON.parse(stdout.trim().split('\n').at(-1) || '{}');
    assert.ok(answer.value, `${stderr}\n${stdout}`);
    const { texts, font, box, width, violations } = answer.value;
    for (const label of ['Quarterly orders', 'Q1', 'Q2', 'Q3', 'Q4', '400']) assert.ok(texts.includes(label), `${label} in ${texts.join('|')}`);
    assert.ok(font >= 11 && box >= 11, JSON.stringify(answer.value));
    assert.ok(width < 600, `the chart fills its column, not the screen: ${width}`);
    assert.deepEqual(violations, []);
    await app.stop();

    // The window itself: the conversation opens with the chart drawn in it (the bars' blue over
    // the chat column), saved as <SHOT_DIR>/window-chart-conversation.png.
    proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
    exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
    const [xid] = await kelvarinWindows(x.env);
    mkdirSync(SHOT_DIR, { recursive: true });
    const out = join(SHOT_DIR, 'window-chart-conversation.png');
    const grid = [];
    for (let gx = 380; gx <= 880; gx += 20) for (let gy = 300; gy <= 640; gy += 20) grid.push(`${gx},${gy}`);
    let clicked = 0;
    const drawn = await eventually(async () => {
      if (Date.now() - clicked > 3000) {
        clicked = Date.now();
        await run('xdotool', ['mousemove', '--window', xid, ...FIRST_CONVERSATION.split(','), 'click', '1', 'mousemove', '--window', xid, '32', '700'], { env: x.env });
      }
      const s = await shot(xid, out, grid);
      const bars = grid.filter((p) => { const [r, g, b] = s.pixels[p]; return Math.abs(r - 59) < 12 && Math.abs(g - 130) < 12 && Math.abs(b - 246) < 12; });
      return { ...s, bars: bars.length, ok: bars.length >= 8 };
    }, probing(60000, 'the SVG chart in the window'));
    console.log(`chart conversation screenshot: ${out} (${drawn.bars} points of the bars)`);
  } finally {
    if (proc) await endWindowTest({ proc, exited, fake, x, dir });
    else {
      await app.stop();
      await fake.stop();
      await x.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }
});

// The window's engine at the window's size on a 1280x800 screen (maximised): a conversation with
// decision chips, a failed run with its banner and a work item chosen keeps 20 characters of its
// title, no broken word in its header, its failure in whole lines the header shows, and its
// composer on screen.
test('in WebKit at 1280x800 and 1366x768 the conversation header stays readable, its failure in whole lines, and the composer on screen', async () => {
  const x = await privateDisplay();
  try {
    // Each probe is a browser of its own, and an entry address signs in one browser: a launch each.
    for (const [width, height] of [['1280', '800'], ['1366', '768']]) {
      const app = await startKelvarin();
      try {
        execFileSync('sqlite3', [join(app.dir, 'kelvarin.db'), caseSql(5601)]);
        const probe = spawn('/usr/bin/python3', [WEBKIT_PROBE, app.entryUrl, width, height], { env: x.env });
        let stdout = '';
        let stderr = '';
        probe.stdout.on('data', (d) => (stdout += d));
        probe.stderr.on('data', (d) => (stderr += d));
        probe.stdin.end(openCaseScript(5601));
        await new Promise((resolve) => probe.on('exit', resolve));
        const answer = JSON.parse(stdout.trim().split('\n').at(-1) || '{}');
        assert.ok(answer.value, `${stderr}\n${stdout}`);
        assertHeaderLayout(answer.value, `WebKit ${width}x${height}`);
      } finally {
        await app.stop();
      }
    }
  } finally {
    await x.stop();
  }
});

// Closing the window with unsaved edits asks first, as a reload does: staying keeps the window and
// its edits, leaving ends the program. Without edits the close control ends it at once (first test).
test('closing the window with unsaved edits asks first', async () => {
  const x = await privateDisplay();
  displayEnv = x.env;
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-'));
  const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const AGENTS_ICON = '32,190';
  const DOMAIN_FIELD = ['1180', '217'];
  const STATE_BADGE = '583,183'; // "Synced" on emerald, "Draft Configuration" on amber
  const PAGE_AREA = '700,90'; // dimmed while the question is open
  const [STAY, LEAVE] = [['551', '457'], ['729', '457']];
  const click = (xid, [px, py]) => run('xdotool', ['mousemove', '--window', xid, px, py, 'click', '1'], { env: x.env });
  const near = (pixel, rgb) => pixel.every((v, i) => Math.abs(v - rgb[i]) <= 6);
  const asked = (s) => s.pixels[PAGE_AREA][0] < 180;
  try {
    const [xid] = await kelvarinWindows(x.env);
    const file = join(SCREENSHOT_DIR, 'kelvarin-window-close.png');
    const look = () => shot(xid, file, [AGENTS_ICON, STATE_BADGE, PAGE_AREA]);

    // The Agents page, a domain edited and not saved: its badge turns to the draft's amber.
    let clickedAt = 0;
    await until(async () => {
      if (Date.now() - clickedAt > 3000) {
        clickedAt = Date.now();
        await click(xid, AGENTS_ICON.split(','));
      }
      return { ok: near((await look()).pixels[STATE_BADGE], [236, 253, 245]) };
    }, 60000, 'the Agents page');
    await click(xid, DOMAIN_FIELD);
    await run('xdotool', ['key', 'End', 'type', 'x'], { env: x.env });
    await until(async () => ({ ok: near((await look()).pixels[STATE_BADGE], [255, 251, 235]) }), 15000, 'the draft');

    // Each close asks: the page's close control and the window manager's (its Alt+F4 key, and a
    // close another program asks of it, as a task bar does). Staying keeps the window and the draft.
    const closes = [
      ['the close control', () => click(xid, CLOSE_CONTROL.split(','))],
      ['Alt+F4', async () => {
        await run('xdotool', ['windowactivate', '--sync', xid], { timeout: 15000, env: x.env });
        await run('xdotool', ['key', 'alt+F4'], { env: x.env });
      }],
      ['wmctrl -c', () => run('wmctrl', ['-i', '-c', xid], { env: x.env })],
    ];
    for (const [name, close] of closes) {
      await close();
      await until(async () => ({ ok: asked(await look()) }), 15000, `the question after ${name}`);
      console.log(`question screenshot after ${name}: ${file}`);
      await click(xid, STAY);
      await until(async () => {
        const s = await look();
        return { ok: !asked(s) && near(s.pixels[STATE_BADGE], [255, 251, 235]) };
      }, 15000, `staying after ${name}`);
      assert.equal(proc.exitCode, null, name);
    }

    // Asked again, leaving ends the program.
    await click(xid, CLOSE_CONTROL.split(','));
    await until(async () => ({ ok: asked(await look()) }), 15000, 'the second question');
    await click(xid, LEAVE);
    assert.equal(await exited, 0);
  } finally {
    await endWindowTest({ proc, exited, fake, x, dir });
  }
});

// The Tools page's code editor in WebKit, as a user edits code: a click at a line's end, Enter
// and a new line typed with a slip mended by Backspace, a comment typed at another line's end,
// then "Save & Sync Logic"; then all of it copied and pasted at its end, a key after it, and the
// first line selected and typed over. What is stored each time is what the editor shows, its
// lines ended by newlines alone as a textarea's are.
test('in WebKit the Tools code editor edits as typed and saves what it shows', async () => {
  const x = await privateDisplay();
  displayEnv = x.env;
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-'));
  const seeder = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  await seeder.stop();
  // Lines ended as the seeded tools end theirs: CR LF.
  runSql(dir, [['UPDATE tools SET code = ?', ['a = 1\r\nb = 2\r\n']]]);
  const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const TOOLS_ICON = '32,286';
  const CODE_AREA = '1100,600'; // the editor's background, below the two lines
  const [LINE_1_END, LINE_3_END] = [['900', '372'], ['900', '416']]; // right of each line's text
  const SAVE = ['900', '276']; // "Save & Sync Logic"
  const key = (...keys) => run('xdotool', ['key', '--delay', '60', ...keys], { env: x.env });
  const type = (text) => run('xdotool', ['type', '--delay', '60', text], { env: x.env });
  const stored = (after) => runSql(dir, [['SELECT code FROM tools WHERE code NOT IN (?, ?)', ['a = 1\r\nb = 2\r\n', after]]]).map(([code]) => code);
  try {
    const [xid] = await kelvarinWindows(x.env);
    const click = ([px, py]) => run('xdotool', ['mousemove', '--window', xid, px, py, 'click', '1'], { env: x.env });
    const file = join(SCREENSHOT_DIR, 'kelvarin-window-code-editor.png');
    let clickedAt = 0;
    await until(async () => {
      if (Date.now() - clickedAt > 3000) {
        clickedAt = Date.now();
        await click(TOOLS_ICON.split(','));
      }
      const s = await shot(xid, file, [CODE_AREA]);
      return { ok: s.pixels[CODE_AREA].join() === '2,6,24' };
    }, 60000, 'the Tools page with its code editor');

    await click(LINE_1_END);
    await key('Return');
    await type('c = 3');
    await key('BackSpace');
    await type('4');
    await click(LINE_3_END);
    await type(' # kept');
    await click(SAVE);
    const saved = (after) => eventually(() => stored(after), { done: (codes) => codes.length > 0, what: 'the saved code', timeoutMs: 15000 });
    const typed = 'a = 1\nc = 4\nb = 2 # kept\n';
    assert.deepEqual(await saved(''), [typed]);

    await click(LINE_1_END);
    await key('ctrl+a', 'ctrl+c', 'ctrl+End', 'ctrl+v');
    await type('z');
    await key('ctrl+Home', 'shift+Down');
    await type('q');
    await click(SAVE);
    assert.deepEqual(await saved(typed), ['qc = 4\nb = 2 # kept\na = 1\nc = 4\nb = 2 # kept\nz']);
    await shot(xid, file);
    console.log(`code editor screenshot: ${file}`);
  } finally {
    await endWindowTest({ proc, exited, fake, x, dir });
  }
});

test('in WebKit one press of Home or End reaches the first or the last of 2,000 messages', async () => {
  const x = await privateDisplay();
  const app = await startKelvarin();
  const c = 5701;
  const key = (k) => run('xdotool', ['key', k], { env: x.env });
  const titled = (name) =>
    until(async () => {
      const { stdout } = await run('xdotool', ['search', '--name', `^${name}$`], { env: x.env }).catch(() => ({ stdout: '' }));
      const found = stdout.trim().split('\n').filter(Boolean);
      return { xid: found[0], ok: found.length > 0 };
    }, 60000, `the probe window titled ${name}`);
  try {
    runSql(app.dir, [
      ["INSERT INTO conversations (id, title, updated_at) VALUES (?, 'Long chat', '2999-12-31 00:00:00')", [c]],
      [
        `INSERT INTO messages (id, conversation_id, role, content, created_at)
         WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
         SELECT ? * 100000 + i, ?, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,
                'Message number ' || i || char(10) || substr(?, 1, 5 * (i % 9)), datetime('2999-01-01', '+' || i || ' seconds') FROM n`,
        [c, c, 'more '.repeat(9)],
      ],
    ]);
    // The page opens the chat, names each state in its title, and counts the keys it was given.
    const body = `
      const until = async (test) => { for (let i = 0; i < 1200; i++) { if (test()) return; await new Promise((r) => setTimeout(r, 50)); } throw new Error('timed out'); };
      await until(() => document.querySelector('.conversation-row[data-conversation-id="${c}"] button'));
      document.querySelector('.conversation-row[data-conversation-id="${c}"] button').click();
      const chat = () => document.querySelector('#chat-scroll-container');
      const at_end = () => chat() && chat().scrollTop > 0 && chat().scrollHeight - chat().scrollTop - chat().clientHeight <= 1;
      await until(() => at_end() && document.body.innerText.includes('Message number 1999'));
      const presses = { Home: 0, End: 0 };
      window.addEventListener('keydown', (e) => { if (e.key in presses) presses[e.key]++; }, true);
      document.title = 'probe-ready';
      // The first message drawn in view at the top, once the press has landed.
      const first_in_view = () => {
        const first = [...document.querySelectorAll('.user-message p')].find((m) => m.textContent.trim() === 'Message number 0');
        return first !== undefined && first.getBoundingClientRect().bottom > chat().getBoundingClientRect().top;
      };
      await until(() => presses.Home > 0 && chat().scrollTop === 0 && first_in_view());
      const top_seen = chat().scrollTop === 0;
      document.title = 'probe-top';
      await until(() => presses.End > 0 && at_end());
      return { presses, top_seen };
    `;
    const probe = spawn('/usr/bin/python3', [WEBKIT_PROBE, app.entryUrl, '1280', '800'], { env: x.env });
    let stdout = '';
    let stderr = '';
    probe.stdout.on('data', (d) => (stdout += d));
    probe.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => probe.on('exit', resolve));
    probe.stdin.end(body);
    const { xid } = await titled('probe-ready');
    // A click in the chat, as a reader does, then one press of each key.
    await run('xdotool', ['mousemove', '--window', xid, '700', '400', 'click', '1'], { env: x.env });
    await key('Home');
    await titled('probe-top');
    await windowShot(x.env, xid, join(SHOT_DIR, 'webkit-chat-home-1280x800.png'));
    await key('End');
    await exited;
    const answer = JSON.parse(stdout.trim().split('\n').at(-1) || '{}');
    assert.ok(answer.value, `${stderr}\n${stdout}`);
    assert.deepEqual(answer.value, { presses: { Home: 1, End: 1 }, top_seen: true });
  } finally {
    await app.stop();
    await x.stop();
  }
});
