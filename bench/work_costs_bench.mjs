// Whether a call costs what its work needs rather than what the database holds: each part starts
// `--serve` twice, over a small and a large database that differ only in what the call does not
// use, and alternates the call between the two (small, large, small, ...), pair by pair.
//
//   node bench/work_costs_bench.mjs tools [--calls 15]     # a send with 21 tools, and with 2,021
//   node bench/work_costs_bench.mjs images [--calls 15]    # a send after no images, after 40 of 4 MiB
//   node bench/work_costs_bench.mjs messages [--calls 15]  # a send in 10 messages, in 10,000
//   node bench/work_costs_bench.mjs delete [--calls 15]    # a delete over no other attachments, over 100k
//   node bench/work_costs_bench.mjs trace [--calls 15]     # a poll after the last event: 100, 100,000 events
//
// A send is timed from `send_chat_message` to its job's end (the fake model server answers at
// once); a delete also times a `get_all_settings` started while it runs. Prints the medians and
// the median of the pair ratios. Needs a built program and fake model server (build/;
// KELVARIN_PATH names another build) and sqlite3.
import http from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { startFakeModelServer } from '../e2e/harness.mjs';
import { ask, startFilled } from './serve_client.mjs';

const { positionals, values } = parseArgs({
  allowPositionals: true,
  options: { calls: { type: 'string', default: '15' } },
});
const part = positionals[0];
const calls = Number(values.calls);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Ids far above the seeded rows and below the snowflakes the program draws.
const BASE = 1_000_000_000_000;

/** SQL: `n` rows numbered 1..n as `i`, fed to `insert` (an INSERT ... SELECT over n). */
const numbered = (n, insert) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n}) ${insert};`;

/** One conversation `id` of `count` messages, user and assistant in turn, a second apart. */
const conversation = (id, count) => `
INSERT INTO conversations (id, title) VALUES (${id}, 'Bench ${id}');
${numbered(
  count,
  `INSERT INTO messages (id, conversation_id, role, content, created_at)
   SELECT ${id} + i, ${id}, CASE i % 2 WHEN 1 THEN 'user' ELSE 'assistant' END,
          'message ' || i || ' ' || printf('%.200c', 'x'), datetime('2026-01-01', '+' || i || ' seconds') FROM n`,
)}`;

/** The setups of a part: SQL (and files) for the small and the large database, and the call. */
const parts = {
  tools: {
    small: () => conversation(BASE, 10),
    large: () =>
      conversation(BASE, 10) +
      numbered(
        2000,
        `INSERT INTO tools (id, name, description, code, language)
         SELECT ${BASE * 2} + i, 'bench_tool_' || i, 'A staged tool',
                (SELECT code FROM tools WHERE language = 'python' AND length(code) > 0 LIMIT 1), 'python' FROM n`,
      ),
    call: (s) => send(s, BASE),
  },
  images: {
    small: () => conversation(BASE, 80),
    large: (dir) => {
      mkdirSync(join(dir, 'kelvarin_files'), { recursive: true });
      const image = Buffer.alloc(4 * 1024 * 1024, 7);
      image.write('\x89PNG\r\n\x1a\n', 0, 'latin1');
      let sql = conversation(BASE, 80);
      for (let i = 0; i < 40; i++) {
        writeFileSync(join(dir, 'kelvarin_files', `image-${i}.png`), image);
        // The user messages are the odd ones: 1, 3, ..., 79.
        sql += `INSERT INTO attachments (id, message_id, filename, file_path, content_type, size)
                VALUES (${BASE * 3 + i}, ${BASE + 2 * i + 1}, 'image-${i}.png', 'kelvarin_files/image-${i}.png', 'image/png', ${image.length});\n`;
      }
      return sql;
    },
    call: (s) => send(s, BASE),
  },
  messages: {
    small: () => conversation(BASE, 10),
    large: () => conversation(BASE, 10000),
    call: (s) => send(s, BASE),
  },
  delete: {
    // Conversations of one message with one attachment each, one deleted a call.
    small: (dir) => deletable(dir),
    large: (dir) =>
      deletable(dir) +
      conversation(BASE * 5, 1000) +
      numbered(
        100000,
        `INSERT INTO attachments (id, message_id, filename, file_path, content_type, size)
         SELECT ${BASE * 6} + i, ${BASE * 5} + 1 + (i % 1000), 'other-' || i || '.txt', 'kelvarin_files/other-' || i || '.txt', 'text/plain', 1 FROM n`,
      ),
    call: async (s, i) => {
      const during = new http.Agent({ keepAlive: false });
      const deleting = call(s, 'delete_conversation', { conversation_id: String(BASE * 4 + i * 10) });
      const settings = ask({ entryUrl: s.app.entryUrl, cookie: s.cookie, path: '/api/get_all_settings', body: '{}', through: during });
      const [deleted, asked] = await Promise.all([deleting, settings]);
      return { ms: deleted.ms, 'a get_all_settings during it': asked.ms };
    },
  },
  trace: {
    small: () => traced(100),
    large: () => traced(100000),
    // The poll after the last event, and for comparison the whole read every poll made before.
    call: async (s) => {
      const polled = await call(s, 'list_execution_events', { run_id: String(BASE * 7), after: String(s.lastEvent) });
      const whole = await call(s, 'list_execution_events', { run_id: String(BASE * 7) });
      return { ms: polled.ms, 'the whole trace': whole.ms };
    },
  },
};

function deletable(dir) {
  mkdirSync(join(dir, 'kelvarin_files'), { recursive: true });
  let sql = '';
  for (let i = 0; i < calls + 2; i++) {
    const id = BASE * 4 + i * 10;
    writeFileSync(join(dir, 'kelvarin_files', `own-${i}.txt`), 'x');
    sql += `INSERT INTO conversations (id, title) VALUES (${id}, 'Deleted ${i}');
            INSERT INTO messages (id, conversation_id, role, content) VALUES (${id + 1}, ${id}, 'user', 'files');
            INSERT INTO attachments (id, message_id, filename, file_path, content_type, size)
            VALUES (${id + 2}, ${id + 1}, 'own-${i}.txt', 'kelvarin_files/own-${i}.txt', 'text/plain', 1);\n`;
  }
  return sql;
}

function traced(events) {
  return `INSERT INTO conversations (id, title) VALUES (${BASE}, 'Traced');
INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES (${BASE * 7}, ${BASE}, 'q', 'completed');
${numbered(
  events,
  `INSERT INTO execution_events (id, run_id, sequence, event_type, status, message, details, created_at)
   SELECT ${BASE * 8} + i, ${BASE * 7}, i, 'tool_completed', 'completed', 'Step ' || i || ' done', printf('%.250c', 'd'),
          datetime('2026-01-01', '+' || i || ' seconds') FROM n`,
)}`;
}

async function call(s, op, body) {
  const answer = await ask({ entryUrl: s.app.entryUrl, cookie: s.cookie, path: `/api/${op}`, body: JSON.stringify(body), keep: true });
  return { ms: answer.ms, value: JSON.parse(answer.text) };
}

/** One message sent into conversation `id`, waited for to its job's end. */
async function send(s, id) {
  const started = process.hrtime.bigint();
  const { value } = await call(s, 'send_chat_message', {
    conversation_id: String(id),
    text: 'hello there',
    generate_title: false,
    artifact_ids: [],
    attachments: [],
  });
  for (;;) {
    const job = (await call(s, 'get_job_status', { job_id: value.job_id })).value;
    if (job.state === 'completed') break;
    if (job.state === 'failed' || job.state === 'cancelled') throw new Error(`send ${job.state}: ${job.error}`);
    await new Promise((r) => setTimeout(r, 2));
  }
  return { ms: Number(process.hrtime.bigint() - started) / 1e6 };
}

const setup = parts[part];
if (!setup) {
  console.error(`usage: node bench/work_costs_bench.mjs ${Object.keys(parts).join('|')} [--calls N]`);
  process.exit(2);
}
const fake = await startFakeModelServer();
const sides = {};
for (const side of ['small', 'large']) {
  const cwd = mkdtempSync(join(tmpdir(), `kelvarin-costs-${side}-`));
  const sql = setup[side](cwd);
  sides[side] = { cwd, ...(await startFilled({ cwd, sql, modelUrl: fake.url })) };
  sides[side].lastEvent = BASE * 8 + (side === 'small' ? 100 : 100000);
}
// One untimed call each: first reads of the file and the statements.
await setup.call(sides.small, calls + 1);
await setup.call(sides.large, calls + 1);
const rows = { small: [], large: [] };
for (let i = 0; i < calls; i++)
  for (const side of ['small', 'large']) rows[side].push(await setup.call(sides[side], i));
for (const side of ['small', 'large']) {
  const ms = rows[side].map((r) => r.ms);
  const also = Object.keys(rows[side][0])
    .filter((k) => k !== 'ms')
    .map((k) => `; ${k} ${median(rows[side].map((r) => r[k])).toFixed(1)} ms (max ${Math.max(...rows[side].map((r) => r[k])).toFixed(1)})`);
  console.log(
    `${part} ${side}: median ${median(ms).toFixed(1)} ms (min ${Math.min(...ms).toFixed(1)}, max ${Math.max(...ms).toFixed(1)})${also.join('')}`,
  );
}
const ratios = rows.small.map((r, i) => rows.large[i].ms / r.ms);
console.log(`${part} large/small: median of pairs ${median(ratios).toFixed(2)}x`);
for (const side of ['small', 'large']) {
  await sides[side].app.stop();
  rmSync(sides[side].cwd, { recursive: true, force: true });
}
await fake.stop();
process.exit(0);
