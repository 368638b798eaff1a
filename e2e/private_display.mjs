// A private X server with a window manager for the window tests, so their pointer moves and
// focus changes never meet the desktop-control tests that share the session's display; a target
// window to act on there; and screenshots of one window.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

import { eventually } from './harness.mjs';

const run = promisify(execFile);
const SHOT = new URL('./window_shot.py', import.meta.url).pathname;

/** Options of a probe of the X server, the window manager or the window: a probe that throws
 *  (the thing is not up yet) is asked again; one that answers `ok: false` is not done. */
export const probing = (timeoutMs, what) => ({
  done: (value) => Boolean(value) && !value.error && value.ok !== false,
  retryErrors: true,
  everyMs: 200,
  timeoutMs,
  what,
});

/** Asks `probe` until it answers, for at most `ms`. */
export const until = (probe, ms, what) => eventually(probe, probing(ms, what));

/** A private Xvfb with openbox; resolves once the window manager has taken the screen. */
export async function privateDisplay() {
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
    await until(
      async () => ({
        ok: (await run('xdpyinfo', [], { env })).stdout.length > 0,
      }),
      30000,
      'the X server',
    );
    // openbox gives up when it meets the display too early; start it again if it has ended.
    await until(
      async () => {
        if (!wm || wm.exitCode !== null || wm.signalCode !== null) wm = spawn('openbox', [], { env, stdio: 'ignore' });
        const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
        return { ok: /window id/.test(stdout) };
      },
      60000,
      'the window manager',
    );
  } catch (e) {
    await stop();
    throw e;
  }
  return { env, stop };
}

/** A screenshot of window `xid` saved as `out`, with its size and the RGB of each "x,y" point. */
export async function windowShot(env, xid, out, points = []) {
  const { stdout } = await run('/usr/bin/python3', [SHOT, xid, out, ...points], { env });
  return JSON.parse(stdout);
}

/** Opens an xterm titled `title` near the top left of the screen; resolves once the window
 *  manager lists it among its windows. */
export async function openTargetWindow(title) {
  let ended = null;
  const child = execFile('xterm', ['-T', title, '-geometry', '80x12+100+100', '-e', 'sleep', '600'], (error, _out, err) => {
    ended = `${error?.message ?? 'exit 0'} ${err}`;
  });
  await eventually(async () => {
    assert.equal(ended, null, 'the target window closed');
    const { stdout } = await run('xprop', ['-root', '_NET_CLIENT_LIST']);
    const ids = stdout.match(/0x[0-9a-f]+/g) ?? [];
    for (const id of ids) {
      const { stdout: name } = await run('xprop', ['-id', id, 'WM_NAME']);
      if (name.includes(`"${title}"`)) return true;
    }
    return false;
  }, { what: 'the target window', timeoutMs: 60000 });
  return child;
}
