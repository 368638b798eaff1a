// Window face benchmark: time from launch to the first rendered page, and resident memory at rest.
//
//   bash scripts/with_desktop.sh node bench/window_face_bench.mjs [--runs 5] [--rest-ms 5000] [--mappings 8]
//
// Needs a display (with_desktop.sh starts Xvfb) and a built program (build/kelvarin,
// build/fake_model_server). The first run starts on a fresh working directory, so it includes
// creating and migrating the database; later runs reuse it (an ordinary start). Memory is read
// from /proc after the window has been idle for --rest-ms: the program's own process, and the
// total over it and its WebKit helper processes (RSS and PSS, the latter sharing libraries fairly).
// CPU at rest is the time the program and its WebKit processes spend in the 3 s after that,
// as a share of one core (the page on show is the first one, the conversations page).
// --mappings N prints, for the last run, each process's N largest mappings by PSS (from
// /proc/PID/smaps, summed per file; anonymous memory as [anon]).
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { parseArgs } from 'node:util';
import { descendants, KELVARIN, startFakeModelServer } from '../e2e/harness.mjs';

const run = promisify(execFile);
const { values } = parseArgs({
  options: { runs: { type: 'string', default: '5' }, 'rest-ms': { type: 'string', default: '5000' }, mappings: { type: 'string', default: '0' } },
});
const runs = Number(values.runs);
const restMs = Number(values['rest-ms']);
const mappings = Number(values.mappings);
const WATCH = new URL('./window_watch.py', import.meta.url).pathname;

if (!process.env.DISPLAY) {
  console.error('window_face_bench: no DISPLAY; run it through scripts/with_desktop.sh');
  process.exit(2);
}

function memoryKb(pid) {
  const field = (text, name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) ?? [0, 0])[1]);
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return { rss: field(status, 'VmRSS'), pss: field(rollup, 'Pss'), name: status.match(/^Name:\s+(.*)$/m)[1] };
  } catch {
    return { rss: 0, pss: 0, name: '?' };
  }
}

// The largest mappings of a process by PSS, in kB, summed per file.
function largestMappings(pid, count) {
  const byName = new Map();
  let name = '';
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
      if (head) {
        name = head[1] || '[anon]';
        continue;
      }
      const pss = line.match(/^Pss:\s+(\d+) kB/);
      if (pss) byName.set(name, (byName.get(name) ?? 0) + Number(pss[1]));
    }
  } catch {
    return [];
  }
  return [...byName].sort((a, b) => b[1] - a[1]).slice(0, count);
}

// User and system time of a process so far, in clock ticks.
function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}
const CLOCK_TICKS = 100;
const CPU_WINDOW_MS = 3000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fake = await startFakeModelServer();
const dir = mkdtempSync(join(tmpdir(), 'kelvarin-bench-'));
const results = [];
try {
  for (let i = 0; i < runs; i++) {
    const t0 = Date.now();
    const proc = spawn(KELVARIN, [], { cwd: dir, env: { ...process.env, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    const { stdout } = await run('/usr/bin/python3', [WATCH, String(t0), '120']);
    const shown = JSON.parse(stdout);
    await new Promise((r) => setTimeout(r, restMs));
    const pids = [proc.pid, ...descendants(proc.pid)];
    const processes = pids.map(memoryKb);
    const ticksBefore = pids.map(cpuTicks);
    await new Promise((r) => setTimeout(r, CPU_WINDOW_MS));
    const restTicks = pids.map(cpuTicks).reduce((s, t, k) => s + t - ticksBefore[k], 0);
    const cpu_pct = (100 * restTicks) / CLOCK_TICKS / (CPU_WINDOW_MS / 1000);
    if (mappings > 0 && i === runs - 1) {
      for (const [k, pid] of pids.entries()) {
        if (processes[k].pss === 0) continue;
        const top = largestMappings(pid, mappings).map(([file, kb]) => `${file.split('/').pop()} ${(kb / 1024).toFixed(1)}`);
        console.log(`${processes[k].name} ${(processes[k].pss / 1024).toFixed(1)} MB PSS: ${top.join(', ')}`);
      }
    }
    const own = processes[0];
    const total = processes.reduce((s, p) => ({ rss: s.rss + p.rss, pss: s.pss + p.pss }), { rss: 0, pss: 0 });
    results.push({ run: i + 1, fresh_db: i === 0, ...shown, own_rss_mb: own.rss / 1024, total_rss_mb: total.rss / 1024, total_pss_mb: total.pss / 1024, cpu_pct, processes: processes.map((p) => p.name).join(',') });
    proc.kill('SIGTERM');
    await exited;
  }
} finally {
  await fake.stop();
  rmSync(dir, { recursive: true, force: true });
}
for (const r of results) {
  console.log(
    `run ${r.run}${r.fresh_db ? ' (fresh database)' : ''}: window mapped ${r.mapped_ms} ms, first page ${r.shown_ms} ms; ` +
      `at rest: kelvarin ${r.own_rss_mb.toFixed(1)} MB RSS, with WebKit processes ${r.total_rss_mb.toFixed(1)} MB RSS / ${r.total_pss_mb.toFixed(1)} MB PSS, CPU ${r.cpu_pct.toFixed(0)}% of a core [${r.processes}]`,
  );
}
const warm = results.filter((r) => !r.fresh_db);
if (warm.length) {
  console.log(
    `median of ${warm.length} ordinary starts: first page ${median(warm.map((r) => r.shown_ms))} ms; ` +
      `at rest ${median(warm.map((r) => r.own_rss_mb)).toFixed(1)} MB RSS (kelvarin), ` +
      `${median(warm.map((r) => r.total_rss_mb)).toFixed(1)} MB RSS / ${median(warm.map((r) => r.total_pss_mb)).toFixed(1)} MB PSS (with WebKit), ` +
      `CPU ${median(warm.map((r) => r.cpu_pct)).toFixed(0)}% of a core`,
  );
}
