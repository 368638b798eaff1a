// The window face under a private X server, as the window tests launch it: the program in a
// folder of its own, its window found and its layout up, and the composer typed into as a user
// types: a click, then the keys once the composer shows it holds the focus.
import { execFile, spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { KELVARIN, QUIET_DESKTOP_ENV } from './harness.mjs';
import { until, windowShot } from './private_display.mjs';

const run = promisify(execFile);
export const SCREENSHOT_DIR = process.env.KELVARIN_SCREENSHOT_DIR ?? tmpdir();
// Points of the window at 1280x800, maximised: the close control, the active sidebar item's tint
// (the Chat item at start), the composer and its left border (blue while it holds the focus).
export const CLOSE_CONTROL = '23,20';
export const SIDEBAR_ICON = '32,142';
export const COMPOSER = ['626', '712'];
export const COMPOSER_EDGE = '377,712';

/** Starts the window face of the program in `dir` on display `x`, the model server at `modelUrl`;
 *  resolves once its window shows its layout. `name` prefixes the screenshots. */
export async function openWindowFace({ x, dir, modelUrl, name }) {
  const proc = spawn(KELVARIN, [], {
    cwd: dir,
    env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: modelUrl },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  const xdo = (...args) => run('xdotool', args, { env: x.env });
  const face = {
    proc,
    xdo,
    output: () => output,
    shot: (xid, file, points = []) => windowShot(x.env, xid, join(SCREENSHOT_DIR, file), [CLOSE_CONTROL, SIDEBAR_ICON, ...points]),
    /** Ends the program, if it still runs, and waits for it. */
    stop: async () => {
      if (proc.exitCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
  try {
    face.xid = await until(
      async () => {
        // xdotool fails while no window matches yet.
        const { stdout } = await xdo('search', '--onlyvisible', '--name', '^Kelvarin$').catch(() => ({ stdout: '' }));
        const found = stdout.trim().split('\n').filter(Boolean);
        return { ok: found.length === 1, id: found[0], output: output.slice(-2000) };
      },
      60000,
      'the window',
    ).then((found) => found.id);
    // The layout is up when the close control's red and the active item's tint show.
    await until(
      async () => {
        const s = await face.shot(face.xid, `${name}.png`);
        const [r, g, b] = s.pixels[CLOSE_CONTROL];
        const [sr, , sb] = s.pixels[SIDEBAR_ICON];
        return { ok: r > 230 && g < 120 && b < 110 && sb > sr && sb > 200 };
      },
      60000,
      'the layout',
    );
  } catch (error) {
    await face.stop();
    throw error;
  }
  return face;
}

/** Clicks into the composer, waits until it shows the focus, types `text` and sends it. Keys sent
 *  before the click has reached the page would go elsewhere. */
export async function sendFromComposer(face, text, name) {
  await face.xdo('mousemove', '--window', face.xid, ...COMPOSER, 'click', '1');
  await until(
    async () => {
      const [r, , b] = (await face.shot(face.xid, `${name}-focus.png`, [COMPOSER_EDGE])).pixels[COMPOSER_EDGE];
      return { ok: b > 200 && r < 180 };
    },
    30000,
    "the composer's focus",
  );
  await face.xdo('type', '--delay', '20', text);
  await face.xdo('key', 'Return');
}

/** The newest row of `sql` (one column) in the program's database, read beside it. */
export async function sqlValue(dir, sql) {
  const { stdout } = await run('sqlite3', ['-cmd', '.timeout 10000', join(dir, 'kelvarin.db'), sql]);
  return stdout.trim();
}

/** The trace events (`columns` of each, as objects) of the run that answered `query`, in order;
 *  `types` keeps only those event types. */
export async function runEvents(dir, query, { columns = 'event_type, status, message', types } = {}) {
  const only = types ? ` AND event_type IN (${types.map((t) => `'${t}'`).join(', ')})` : '';
  const sql = `SELECT ${columns} FROM execution_events WHERE run_id = (SELECT id FROM execution_runs WHERE user_query = '${query}')${only} ORDER BY sequence`;
  const { stdout } = await run('sqlite3', ['-json', '-cmd', '.timeout 10000', join(dir, 'kelvarin.db'), sql]);
  return JSON.parse(stdout || '[]');
}
