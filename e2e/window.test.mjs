// The window face under an X server: one window titled "Kelvarin" that shows the layout, and the
// title bar's controls reaching the native window. Skipped without a display (scripts/test.sh
// runs CTest inside scripts/with_desktop.sh, which provides one).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { KELVARIN, QUIET_DESKTOP_ENV, startFakeModelServer } from './harness.mjs';

const run = promisify(execFile);
const SHOT = new URL('./window_shot.py', import.meta.url).pathname;
const CLOSE_CONTROL = '23,20';
const SIDEBAR_ICON = '32,142'; // the active "Chat" item's tint
const SCREENSHOT_DIR = process.env.KELVARIN_SCREENSHOT_DIR ?? tmpdir();

async function shot(xid, out) {
  const { stdout } = await run('/usr/bin/python3', [SHOT, xid, out, CLOSE_CONTROL, SIDEBAR_ICON]);
  return JSON.parse(stdout);
}

/** Polls `probe` until it returns a value, for at most `ms`. */
async function until(probe, ms, what) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    last = await probe().catch((e) => ({ error: String(e) }));
    if (last && !last.error && last.ok !== false) return last;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what} did not happen; last: ${JSON.stringify(last)}`);
}

async function geometry(xid) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', xid]);
  return Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
}

test('the window opens titled Kelvarin, shows the layout, and its controls act on it', { skip: !process.env.DISPLAY && 'no display' }, async () => {
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-'));
  const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...process.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  try {
    // xdotool's own --sync gives up when another program's window vanishes mid-search.
    const { windows } = await until(async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Kelvarin$']);
      const found = stdout.trim().split('\n').filter(Boolean);
      return { windows: found, ok: found.length > 0 };
    }, 60000, 'the window');
    assert.equal(windows.length, 1, `windows titled Kelvarin: ${windows}`);
    const xid = windows[0];

    // The layout is up when the close control's red and the active item's tint show.
    const file = join(SCREENSHOT_DIR, 'kelvarin-window.png');
    const seen = await until(async () => {
      const s = await shot(xid, file);
      const [r, g, b] = s.pixels[CLOSE_CONTROL];
      const [sr, sg, sb] = s.pixels[SIDEBAR_ICON];
      return { ...s, ok: r > 230 && g < 120 && b < 110 && sb > sr && sb > 200 };
    }, 60000, 'the layout');
    console.log(`screenshot: ${file} (${seen.width}x${seen.height})`);
    assert.match(output, /📍 Kelvarin launched with args: \[".*kelvarin"\]/);
    assert.match(output, /✅ Database resource initialization successful!/);

    // The green control maximises, a second click restores. The window takes the input focus
    // first, as a user's click would give it.
    await run('xdotool', ['windowactivate', '--sync', xid], { timeout: 15000 });
    const initial = await geometry(xid);
    await run('xdotool', ['mousemove', '--window', xid, '67', '20', 'click', '1']);
    const maximised = await until(async () => {
      const g = await geometry(xid);
      return { ...g, ok: Number(g.WIDTH) > Number(initial.WIDTH) };
    }, 15000, 'maximise');
    await run('xdotool', ['mousemove', '--window', xid, '67', '20', 'click', '1']);
    await until(async () => {
      const g = await geometry(xid);
      return { ...g, ok: Number(g.WIDTH) < Number(maximised.WIDTH) };
    }, 15000, 'restore');

    // The red control closes the window, and the process ends with it.
    await run('xdotool', ['mousemove', '--window', xid, '23', '20', 'click', '1']);
    assert.equal(await exited, 0);
  } finally {
    if (proc.exitCode === null) proc.kill('SIGTERM');
    await exited;
    await fake.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
