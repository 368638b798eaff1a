// A plain HTTP client of `--serve` for the benchmarks: the access cookie, one timed answer, and a
// program started over a filled database.
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { join } from 'node:path';
import { startKelvarin } from '../e2e/harness.mjs';

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

/** The access cookie the entry address hands out, once per launch. */
export function tokenCookie(entryUrl) {
  return new Promise((resolve, reject) => {
    const url = new URL(entryUrl);
    http.get({ host: '127.0.0.1', port: url.port, path: url.pathname + url.search, headers: { Host: url.host } }, (res) => {
      res.resume();
      resolve(res.headers['set-cookie'][0].split(';')[0]);
    }).on('error', reject);
  });
}

/**
 * One request over a kept-alive connection to the launch at `entryUrl` (the program answers only
 * requests that name its own host). Resolves with the time to the answer's last byte in ms, the
 * bytes as sent, the content coding and the body (when `keep`); fails on a status other than 200.
 * `through` is another agent, for a call made while one on the kept-alive connection runs.
 */
export function ask({ entryUrl, cookie, method = 'POST', path, body, encoding, keep = false, through = agent }) {
  const url = new URL(entryUrl);
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    // A browser names the origin of every POST; the server refuses one without.
    const headers = { Cookie: cookie, Host: url.host, Origin: url.origin };
    if (encoding) headers['Accept-Encoding'] = encoding;
    if (body !== undefined) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    const req = http.request({ host: '127.0.0.1', port: url.port, path, method, agent: through, headers }, (res) => {
      let size = 0;
      const chunks = [];
      res.on('data', (chunk) => {
        size += chunk.length;
        if (keep) chunks.push(chunk);
      });
      res.on('end', () => {
        if (res.statusCode !== 200) reject(new Error(`${path}: HTTP ${res.statusCode}`));
        else resolve({ ms: Number(process.hrtime.bigint() - started) / 1e6, size, coding: res.headers['content-encoding'] ?? 'none', text: Buffer.concat(chunks).toString() });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

/** SQL for conversations 1 to `n`, titled "Conversation <i>", made and updated a minute apart. */
export const conversationRows = (n) => `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})
  INSERT INTO conversations (id, title, created_at, updated_at)
  SELECT i, 'Conversation ' || i, datetime('2026-01-01', '+' || i || ' minutes'), datetime('2026-01-01', '+' || i || ' minutes') FROM n;`;

/**
 * `--serve` in `cwd` over a database filled with `sql` by sqlite3: a first start makes and
 * migrates the database, which is filled while the program is down. Resolves with the second
 * start and its access cookie once the database has started (a large file takes a while).
 */
export async function startFilled({ cwd, sql, modelUrl, env }) {
  const first = await startKelvarin({ modelUrl, cwd, env });
  await first.stop();
  execFileSync('sqlite3', [join(cwd, 'kelvarin.db')], { input: sql });
  const app = await startKelvarin({ modelUrl, cwd, env });
  const cookie = await tokenCookie(app.entryUrl);
  // The entry address signs in once: browsers of the bench carry this cookie (openPage + addCookies).
  const [name, value] = cookie.split('=');
  app.cookies = [{ name, value, url: app.origin, httpOnly: true, sameSite: 'Strict' }];
  for (;;) {
    const state = JSON.parse((await ask({ entryUrl: app.entryUrl, cookie, path: '/api/get_startup_state', body: '{}', keep: true })).text);
    if (state.value?.ok) break;
    if (state.value && !state.value.ok) throw new Error(`start-up failed: ${state.value.error}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return { app, cookie };
}
