// What callers without the token, slow callers, many-key bodies and a long history cost
// `--serve`: each part starts the program in a temporary folder, loads it, and prints its figures.
//
//   node bench/serve_limits_bench.mjs uploads [--connections 128] [--mib 90]
//   node bench/serve_limits_bench.mjs slow [--connections 140] [--seconds 40] [--calls 80]
//   node bench/serve_limits_bench.mjs keys [--runs 5]           # 100k, 300k and 600k keys
//   node bench/serve_limits_bench.mjs list --conversations 100000 [--calls 24]
//   node bench/serve_limits_bench.mjs messages --conversations 20000 [--calls 24]   # messages of one
//   node bench/serve_limits_bench.mjs stalled --conversations 100000   # calls while a reader of the list stops reading
//   node bench/serve_limits_bench.mjs bodies [--calls 80] [--at-once 8] [--mib 7] [--shape text|keys|upload]   # RSS before, during, 10 s after
//
// Memory is the program's resident set (/proc/PID/status), read every 10 ms while the load runs.
// Needs a built program (build/kelvarin; KELVARIN_PATH names another build), sqlite3 and python3.
import { spawnSync } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { startKelvarin } from '../e2e/harness.mjs';
import { startFilled, tokenCookie } from './serve_client.mjs';

const { positionals, values } = parseArgs({
  allowPositionals: true,
  options: {
    connections: { type: 'string' },
    mib: { type: 'string', default: '90' },
    seconds: { type: 'string', default: '40' },
    calls: { type: 'string' },
    runs: { type: 'string', default: '5' },
    conversations: { type: 'string', default: '100000' },
    'at-once': { type: 'string', default: '8' },
    shape: { type: 'string', default: 'text' },
  },
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (kb) => (kb / 1024).toFixed(1);

function status(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith(field + ':'));
  return Number(line.split(/\s+/)[1]);
}

/** User and system CPU time of the process so far, in ms. */
function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100; // utime, stime in ticks of 1/100 s
}

/** Samples the resident set every 10 ms until stopped; resolves with the largest, in kB. */
function sampleRss(pid) {
  let peak = 0;
  const timer = setInterval(() => {
    try {
      peak = Math.max(peak, status(pid, 'VmRSS'));
    } catch {
      /* the process ended */
    }
  }, 10);
  return { stop: () => (clearInterval(timer), peak), peak: () => peak };
}

/** One raw request on its own connection; resolves with { status, ms, body }. */
function rawRequest(app, head, body = '') {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const socket = net.connect(app.port, '127.0.0.1');
    const chunks = [];
    // Not ended: the server answers and then closes (the head says Connection: close).
    socket.on('connect', () => socket.write(head + body));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => {
      const text = Buffer.concat(chunks).toString('latin1');
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      resolve({ status: Number(text.slice(9, 12)), ms, text });
    });
  });
}

function apiHead(app, cookie, op, length, extra = '') {
  return (
    `POST /api/${op} HTTP/1.1\r\nHost: ${app.host}\r\n${cookie ? `Cookie: ${cookie}\r\n` : ''}` +
    `Content-Type: application/json\r\nContent-Length: ${length}\r\nConnection: close\r\n${extra}\r\n`
  );
}

/** Runs `part` in a new temporary folder, removed afterwards whatever happens. */
async function inTempDir(part) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-limits-'));
  try {
    return await part(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The program is asked once and left to settle before it is measured.
async function settled(app, cookie) {
  await rawRequest(app, apiHead(app, cookie, 'get_all_settings', 2), '{}');
  await sleep(500);
  return { app, cookie, pid: app.child.proc.pid };
}

async function start(dir) {
  const app = await startKelvarin({ cwd: dir });
  return settled(app, await tokenCookie(app.entryUrl));
}

async function startFilledAndSettled(dir, sql) {
  const { app, cookie } = await startFilled({ cwd: dir, sql });
  return settled(app, cookie);
}

// ---- uploads: callers without the token send large bodies ----------------------------------
async function uploads() {
  const count = Number(values.connections ?? 128);
  const bytes = Number(values.mib) << 20;
  return inTempDir(async (dir) => {
    const { app, pid } = await start(dir);
    const idle = status(pid, 'VmRSS');
    const rss = sampleRss(pid);
    const piece = Buffer.alloc(1 << 20, 0x61);
    const started = Date.now();
    const answers = await Promise.all(
      Array.from({ length: count }, () => new Promise((resolve) => {
        const socket = net.connect(app.port, '127.0.0.1');
        let sent = 0;
        let answer = '';
        const pump = () => {
          while (sent < bytes) {
            sent += piece.length;
            if (!socket.write(piece)) return socket.once('drain', pump);
          }
        };
        socket.on('connect', () => {
          // The right host, no cookie: as a page of another program on this machine would.
          socket.write(`POST /api/upload_attachment HTTP/1.1\r\nHost: ${app.host}\r\nContent-Type: application/json\r\nContent-Length: ${bytes}\r\n\r\n`);
          pump();
        });
        socket.on('data', (d) => (answer += d.toString('latin1')));
        socket.on('error', () => {});
        socket.on('close', () => resolve({ status: Number(answer.slice(9, 12)), sentMiB: sent >> 20 }));
      })),
    );
    const peak = rss.stop();
    const statuses = {};
    for (const a of answers) statuses[a.status] = (statuses[a.status] ?? 0) + 1;
    console.log(`${count} uploads of ${values.mib} MiB without the token, ${(Date.now() - started) / 1000} s`);
    console.log(`  answers: ${JSON.stringify(statuses)}; MiB written by the clients before the close, median ${median(answers.map((a) => a.sentMiB))}`);
    console.log(`  RSS idle ${mb(idle)} MB, peak ${mb(peak)} MB: ${mb(peak - idle)} MB above idle`);
    await app.stop();
  });
}

// ---- slow: connections that send their head a byte every half second ------------------------
async function slow() {
  const count = Number(values.connections ?? 140);
  const seconds = Number(values.seconds);
  const calls = Number(values.calls ?? 80);
  return inTempDir(async (dir) => {
    const { app, cookie } = await start(dir);
    let running = true;
    let opened = 0;
    const head = `POST /api/get_all_settings HTTP/1.1\r\nHost: ${app.host}\r\nContent-Type: application/json\r\nX-Padding: ${'x'.repeat(400)}\r\n\r\n`;
    const trickle = () => {
      if (!running) return;
      opened += 1;
      const socket = net.connect(app.port, '127.0.0.1');
      let at = 0;
      const timer = setInterval(() => {
        if (at < head.length) socket.write(head[at++]);
      }, 500);
      socket.on('error', () => {});
      // Cut by the server: open another at once, as an attacker would.
      socket.on('close', () => (clearInterval(timer), trickle()));
    };
    for (let i = 0; i < count; i++) trickle();
    await sleep(2000);
    const results = [];
    const gap = (seconds * 1000) / calls;
    const pending = [];
    for (let i = 0; i < calls; i++) {
      pending.push(
        rawRequest(app, apiHead(app, cookie, 'get_all_settings', 2), '{}')
          .then((r) => results.push(r))
          .catch(() => results.push({ status: 0, ms: Infinity })),
      );
      await sleep(gap);
    }
    await Promise.all(pending);
    running = false;
    const answered = results.filter((r) => r.status === 200);
    const times = answered.map((r) => r.ms);
    console.log(`${count} slow-header connections (a byte every 0.5 s; ${opened} opened in all), ${calls} calls with the token over ${seconds} s`);
    console.log(`  answered ${answered.length}/${calls}; under 1 s: ${times.filter((t) => t < 1000).length}; median ${median(times)?.toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms`);
    await app.stop();
  });
}

// ---- keys: bodies of many keys, against Python's own parser ---------------------------------
async function keys() {
  const runs = Number(values.runs);
  return inTempDir(async (dir) => {
    const { app, cookie } = await start(dir);
    console.log('keys      body      API call (median)   python3 json.loads (median)   ratio (median of pairs)');
    for (const n of [100000, 300000, 600000]) {
      const parts = [];
      // Short keys, so that 600k of them stay under the operation's 8 MiB cap (about 7.2 MB).
      for (let i = 0; i < n; i++) parts.push(`"k${i}":${i % 10}`);
      const body = `{${parts.join(',')}}`;
      const file = join(dir, `keys-${n}.json`);
      writeFileSync(file, body);
      // Alternated, a pair at a time: the machine's drift hits both alike.
      const ours = [];
      const py = [];
      for (let r = 0; r < runs; r++) {
        const answer = await rawRequest(app, apiHead(app, cookie, 'get_all_settings', Buffer.byteLength(body)), body);
        if (answer.status !== 200) throw new Error(`${n} keys: HTTP ${answer.status}`);
        ours.push(answer.ms);
        const out = spawnSync('python3', ['-c', `
import json, sys, time
text = open(sys.argv[1]).read()
t = time.perf_counter(); json.loads(text); print((time.perf_counter() - t) * 1000)`, file]);
        py.push(Number(out.stdout.toString()));
      }
      const ratios = ours.map((o, i) => o / py[i]);
      console.log(`${String(n).padEnd(9)} ${(body.length / 1e6).toFixed(1).padStart(4)} MB   ${median(ours).toFixed(1).padStart(9)} ms        ${median(py).toFixed(1).padStart(9)} ms                 ${median(ratios).toFixed(2)}×`);
    }
    await app.stop();
  });
}

// ---- list and messages: answers that grow with the history --------------------------------
const LIST_QUERY = 'SELECT id, title, created_at FROM conversations ORDER BY updated_at DESC, id DESC';
const MESSAGES_QUERY =
  'SELECT id, conversation_id, role, content, created_at, hide_evidence FROM messages WHERE conversation_id = 7 ORDER BY created_at ASC, id ASC';

/** `calls` calls of `op`, each in turn with `sqlite3 -json` of the same query; prints the figures. */
async function measureAnswers(app, cookie, pid, db, op, body, query, label) {
  const calls = Number(values.calls ?? 24);
  const idle = status(pid, 'VmRSS');
  const rss = sampleRss(pid);
  const times = [];
  const plain = [];
  const after = [];
  let size = 0;
  const cpuBefore = cpuMs(pid);
  for (let i = 0; i < calls; i++) {
    const r = await rawRequest(app, apiHead(app, cookie, op, Buffer.byteLength(body)), body);
    if (r.status !== 200) throw new Error(`${op}: HTTP ${r.status}`);
    size = r.text.length - r.text.indexOf('\r\n\r\n') - 4;
    times.push(r.ms);
    await sleep(200);
    after.push(status(pid, 'VmRSS'));
    // The plain tool over the same rows, as a process (its start included), in turn with ours.
    const t = process.hrtime.bigint();
    spawnSync('sqlite3', ['-json', db, query], { maxBuffer: 1 << 30 });
    plain.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const peak = rss.stop();
  const cpu = (cpuMs(pid) - cpuBefore) / calls;
  const ratios = times.map((ms, i) => ms / plain[i]);
  console.log(`${op} over ${label} (answer ${(size / 1e6).toFixed(1)} MB incl. chunk lines), ${calls} calls`);
  console.log(`  time to the last byte, median ${median(times).toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}); sqlite3 -json median ${median(plain).toFixed(1)} ms; ratio, median of pairs ${median(ratios).toFixed(2)}×`);
  console.log(`  the program's CPU time per call ${cpu.toFixed(0)} ms`);
  console.log(`  RSS idle ${mb(idle)} MB; after call 1 ${mb(after[0])} MB, after call ${calls} ${mb(after[calls - 1])} MB (${(after[calls - 1] / after[0]).toFixed(2)}×); peak ${mb(peak)} MB, ${mb(peak - idle)} MB above idle`);
}

/** `n` conversations, one a second from the start of 2026. */
const fillConversations = (n) => `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})
  INSERT INTO conversations (id, title, created_at, updated_at)
  SELECT 1000000000000 + i, 'Conversation ' || i || ' about "' || hex(randomblob(4)) || '"',
         datetime('2026-01-01', '+' || i || ' seconds'), datetime('2026-01-01', '+' || i || ' seconds') FROM n;
COMMIT;`;

async function list() {
  const n = Number(values.conversations);
  return inTempDir(async (dir) => {
    const { app, cookie, pid } = await startFilledAndSettled(
      dir,
      fillConversations(n),
    );
    await measureAnswers(app, cookie, pid, join(dir, 'kelvarin.db'), 'list_conversations', '{}', LIST_QUERY, `${n} conversations`);
    await app.stop();
  });
}

async function messages() {
  const n = Number(values.conversations);
  return inTempDir(async (dir) => {
    const { app, cookie, pid } = await startFilledAndSettled(
      dir,
      `BEGIN;
INSERT INTO conversations (id, title) VALUES (7, 'Long');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})
  INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 1000000 + i, 7, 'user', 'Message ' || i || ': ' || hex(randomblob(500)), datetime('2026-01-01', '+' || i || ' seconds'), 0 FROM n;
COMMIT;`,
    );
    const body = '{"conversation_id":"7"}';
    await measureAnswers(app, cookie, pid, join(dir, 'kelvarin.db'), 'load_conversation_messages', body, MESSAGES_QUERY, `${n} messages of one conversation`);
    await app.stop();
  });
}

// ---- stalled: a reader of the list that stops reading, and everyone else ---------------------
async function stalled() {
  const n = Number(values.conversations);
  const calls = Number(values.calls ?? 20);
  return inTempDir(async (dir) => {
    const { app, cookie } = await startFilledAndSettled(
      dir,
      fillConversations(n),
    );
    // Reads the head and the first bytes, then nothing: the rest waits in the server.
    const reader = net.connect(app.port, '127.0.0.1');
    await new Promise((resolve) => {
      reader.on('connect', () => reader.write(apiHead(app, cookie, 'list_conversations', 2) + '{}'));
      reader.once('data', () => {
        reader.pause();
        resolve();
      });
    });
    const times = [];
    for (let i = 0; i < calls; i++) {
      const body = JSON.stringify({ title: `while one waits ${i}` });
      const op = i % 2 ? 'get_all_settings' : 'create_conversation';
      const r = await rawRequest(app, apiHead(app, cookie, op, Buffer.byteLength(i % 2 ? '{}' : body)), i % 2 ? '{}' : body);
      if (r.status !== 200) throw new Error(`${op}: HTTP ${r.status}`);
      times.push(r.ms);
    }
    console.log(`${calls} calls (a write, a read, in turn) while a reader of the list over ${n} conversations has stopped reading`);
    console.log(`  median ${median(times).toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms`);
    reader.destroy();
    await app.stop();
  });
}

// ---- bodies: large authenticated bodies, and the memory they leave ------------------------------
// `--calls` bodies of `--mib` MiB (7 unless given), `--at-once` at a time, each on its own
// connection: to `get_all_settings` (a cap of 8 MiB) one long text, or (`--shape keys`) as many
// short keys as fit; or (`--shape upload`) an attachment of that size in Base64 to
// `upload_attachment`. RSS before the load, its peak during it, right after the last answer and
// 10 s later.
async function bodies() {
  const calls = Number(values.calls ?? 80);
  const atOnce = Number(values['at-once']);
  const bytes = Math.round(Number(process.argv.includes('--mib') ? values.mib : 7) * (1 << 20));
  let body;
  if (values.shape === 'keys') {
    const parts = [];
    for (let i = 0, size = 2; size < bytes - 16; i++) {
      const part = `"k${i}":${i % 10}`;
      parts.push(part);
      size += part.length + 1;
    }
    body = `{${parts.join(',')}}`;
  } else if (values.shape === 'upload') {
    // An attachment as the page sends it: its bytes in Base64.
    const data = Buffer.alloc(Math.floor(((bytes - 64) * 3) / 4), 7).toString('base64');
    body = JSON.stringify({ filename: 'large.bin', data });
  } else {
    body = `{"text":"${'x'.repeat(bytes - 11)}"}`;
  }
  const op = values.shape === 'upload' ? 'upload_attachment' : 'get_all_settings';
  return inTempDir(async (dir) => {
    const { app, cookie, pid } = await start(dir);
    const before = status(pid, 'VmRSS');
    const rss = sampleRss(pid);
    const cpuBefore = cpuMs(pid);
    const started = Date.now();
    const times = [];
    let next = 0;
    const caller = async () => {
      while (next < calls) {
        next++;
        const r = await rawRequest(app, apiHead(app, cookie, op, Buffer.byteLength(body)), body);
        if (r.status !== 200) throw new Error(`HTTP ${r.status}: ${r.text.slice(0, 300)}`);
        times.push(r.ms);
      }
    };
    await Promise.all(Array.from({ length: atOnce }, caller));
    const seconds = (Date.now() - started) / 1000;
    const peak = rss.stop();
    const right = status(pid, 'VmRSS');
    await sleep(10000);
    const later = status(pid, 'VmRSS');
    console.log(`${calls} bodies of ${(Buffer.byteLength(body) / (1 << 20)).toFixed(2)} MiB (${values.shape}), ${atOnce} at a time, in ${seconds.toFixed(1)} s; call median ${median(times).toFixed(0)} ms; the program's CPU ${(cpuMs(pid) - cpuBefore).toFixed(0)} ms`);
    console.log(`  RSS before ${mb(before)} MB; peak ${mb(peak)} MB; right after ${mb(right)} MB; 10 s after ${mb(later)} MB (${mb(later - before)} MB above before)`);
    await app.stop();
  });
}

const parts = { uploads, slow, keys, list, messages, stalled, bodies };
const part = parts[positionals[0]];
if (!part) {
  console.error('usage: serve_limits_bench.mjs uploads|slow|keys|list|messages|stalled|bodies [options]');
  process.exit(2);
}
await part();
process.exit(0);
