// Tools page code editor in the window: key-to-paint on a 500-line tool, as a user types.
//
//   node bench/tools_editor_bench.mjs [--keys 150] [--rounds 3] [--lines 500] [--floor] [--shot tools.png]   # KELVARIN_PATH=... for another build
//
// Brings its own Xvfb (1280x800) and window manager, and needs a built program (build/kelvarin,
// build/fake_model_server). Every tool's code is set to 500 lines of Python (a seeded script of
// the program, repeated to length), the window opens maximised on the Tools page with the first
// tool picked, and bench/editor_keys.py clicks at the start of the code's first line and presses
// --keys keys ("x" and BackSpace in turn, 10 a second: 150 keys are 15 s of typing), timing each
// from the X key event to the moved line on the X server's screen. Each round starts the program
// and opens the page; the first two keys of a round are left out (the page's first layouts after
// the click). Prints every round's mean and the figures over all rounds, over all keys and apart
// for the first FIRST keys of each round (the page's first seconds are slower) and the rest. --floor follows every round with one on a 1-line tool, the same page and window with
// next to no text to lay out: what a key costs before the editor's text counts, printed with the
// editor's cost over it. --shot saves the window as the first round found the page, before the
// first key, and as its keys left it (NAME-typed.png).
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs, promisify } from 'node:util';
import { KELVARIN, QUIET_DESKTOP_ENV, runSql, startFakeModelServer, startKelvarin } from '../e2e/harness.mjs';
import { privateDisplay, until, windowShot } from '../e2e/private_display.mjs';

const run = promisify(execFile);
const { values } = parseArgs({
  options: {
    keys: { type: 'string', default: '150' },
    rounds: { type: 'string', default: '3' },
    lines: { type: 'string', default: '500' },
    floor: { type: 'boolean', default: false },
    shot: { type: 'string' },
  },
});
const KEYS = Number(values.keys);
const ROUNDS = Number(values.rounds);
const KEYS_HELPER = new URL('./editor_keys.py', import.meta.url).pathname;
const SCRIPT = new URL('../seed/scripts/web/browser_server.py', import.meta.url).pathname;
const TOOLS_ICON = '32,286'; // the sidebar's fourth item
const LINES = Number(values.lines);

const source = readFileSync(SCRIPT, 'utf8').replace(/\n$/, '').split('\n');
const codeOf = (lines) => Array.from({ length: lines }, (_, i) => source[i % source.length]).join('\n') + '\n';

const x = await privateDisplay();
const fake = await startFakeModelServer();
const dir = mkdtempSync(join(tmpdir(), 'kelvarin-bench-'));
const stats = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const mean = xs.reduce((s, v) => s + v, 0) / xs.length;
  return { mean, median: sorted[Math.floor(sorted.length / 2)], p90: sorted[Math.floor(sorted.length * 0.9)], max: sorted.at(-1) };
};
const all = [];
const floor = [];
const FIRST = 40;
const early = { [LINES]: [], 1: [] };
const later = { [LINES]: [], 1: [] };
const sizes = values.floor ? [LINES, 1] : [LINES];
try {
  const seeder = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  await seeder.stop();
  for (let round = 0; round < ROUNDS * sizes.length; round++) {
    const lines = sizes[round % sizes.length];
    runSql(dir, [['UPDATE tools SET code = ?', [codeOf(lines)]]]);
    const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    try {
      const { stdout: found } = await until(async () => {
        const answer = await run('xdotool', ['search', '--onlyvisible', '--name', '^Kelvarin$'], { env: x.env });
        return { ...answer, ok: answer.stdout.trim() !== '' };
      }, 60000, 'the window');
      const xid = found.trim().split('\n')[0];
      const shot = join(dir, 'tools.png');
      let clickedAt = 0;
      await until(async () => {
        if (Date.now() - clickedAt > 3000) {
          clickedAt = Date.now();
          await run('xdotool', ['mousemove', '--window', xid, ...TOOLS_ICON.split(','), 'click', '1', 'mousemove', '--window', xid, '32', '700'], { env: x.env });
        }
        const s = await windowShot(x.env, xid, shot, [TOOLS_ICON]);
        const [r, , b] = s.pixels[TOOLS_ICON];
        return { ok: s.width === 1280 && b > r && b > 200 };
      }, 60000, 'the Tools page');
      await new Promise((r) => setTimeout(r, 1500));
      if (round === 0 && values.shot) await windowShot(x.env, xid, values.shot);
      const { stdout } = await run('/usr/bin/python3', [KEYS_HELPER, xid, String(KEYS)], { env: x.env, timeout: 600000 });
      const answer = JSON.parse(stdout);
      if (answer.error) throw new Error(`${answer.error} ${JSON.stringify(answer)}`);
      if (round === 0 && values.shot) await windowShot(x.env, xid, values.shot.replace(/(\.png)?$/, '-typed.png'));
      const kept = answer.ms.slice(2);
      (round % sizes.length === 0 ? all : floor).push(...kept);
      early[lines].push(...kept.slice(0, FIRST));
      later[lines].push(...kept.slice(FIRST));
      const s = stats(kept);
      console.log(`round ${round + 1} (${lines}-line tool): ${kept.length} keys, key-to-paint mean ${s.mean.toFixed(1)} ms, median ${s.median} ms, max ${s.max} ms (editor at ${answer.editor})`);
    } finally {
      proc.kill('SIGTERM');
      await exited;
    }
  }
} finally {
  await fake.stop();
  await x.stop();
  rmSync(dir, { recursive: true, force: true });
}
const s = stats(all);
console.log(`all ${all.length} keys (${LINES}-line tool): key-to-paint mean ${s.mean.toFixed(1)} ms, median ${s.median} ms, 90th percentile ${s.p90} ms, max ${s.max} ms`);
const split = (n) =>
  later[n].length ? `; first ${FIRST} keys of each round mean ${stats(early[n]).mean.toFixed(1)} ms, the rest mean ${stats(later[n]).mean.toFixed(1)} ms, median ${stats(later[n]).median} ms` : '';
console.log(`${LINES}-line tool${split(LINES)}`);
if (floor.length) console.log(`1-line tool${split(1)}`);
if (floor.length) {
  const f = stats(floor);
  console.log(`floor ${floor.length} keys (1-line tool): key-to-paint mean ${f.mean.toFixed(1)} ms, median ${f.median} ms; the ${LINES}-line editor over it: mean ${(s.mean - f.mean).toFixed(1)} ms, median ${(s.median - f.median).toFixed(1)} ms`);
}
