// What a page costs over `--serve`: the UI bundle and a large API answer, each asked with and
// without compression; and the chat page at rest in headless Chromium (main-thread work per
// second, from Chromium's own Performance metrics, and the calls it makes).
//
//   node bench/serve_bench.mjs [--calls 20] [--rest-s 10]
//
// Needs a built program (build/kelvarin, build/fake_model_server; KELVARIN_PATH names another
// build) and sqlite3. Works in temporary folders and removes them.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { launchBrowser, openPage, startFakeModelServer } from '../e2e/harness.mjs';
import { ask, conversationRows, startFilled } from './serve_client.mjs';

const { values } = parseArgs({ options: { calls: { type: 'string', default: '20' }, 'rest-s': { type: 'string', default: '10' } } });
const CALLS = Number(values.calls);
const REST_S = Number(values['rest-s']);

// 10,000 conversations (the side list's answer is about 0.9 MB), and one with 40 messages and a
// finished run that the page at rest shows.
const FILL = `
BEGIN;
${conversationRows(10000)}
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)
  INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 1000000 + i, 10000, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,
         'Message ' || i || ': ' || substr(hex(randomblob(200)), 1, 300), datetime('2026-01-02', '+' || i || ' seconds'), 0 FROM n;
INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, error_message, started_at, finished_at)
  VALUES (2000000, 10000, 'Query', 'completed', 'Answer', NULL, '2026-01-03 00:00:00', '2026-01-03 00:00:30');
COMMIT;
`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const dir = mkdtempSync(join(tmpdir(), 'kelvarin-servebench-'));
const fake = await startFakeModelServer();
let app;
let browser;
try {
  let cookie;
  ({ app, cookie } = await startFilled({ cwd: dir, sql: FILL, modelUrl: fake.url }));

  console.log(`answer                               encoding   median ms   bytes sent   (${CALLS} asks each, alternated)`);
  const cases = [
    ['GET /assets/app.js', { method: 'GET', path: '/assets/app.js' }],
    ['POST list_conversations (10,000)', { method: 'POST', path: '/api/list_conversations', body: '{}' }],
  ];
  for (const [label, request] of cases) {
    const encodings = ['', 'gzip, deflate', 'gzip, deflate, br'];
    const times = new Map(encodings.map((e) => [e, []]));
    const sent = new Map();
    for (let i = 0; i < CALLS + 2; i++) {
      for (const encoding of encodings) {
        const r = await ask({ entryUrl: app.entryUrl, cookie, encoding, ...request });
        if (i >= 2) times.get(encoding).push(r.ms);
        sent.set(encoding, `${r.coding} ${r.size}`);
      }
    }
    for (const encoding of encodings) {
      const [coding, size] = sent.get(encoding).split(' ');
      console.log(`${label.padEnd(36)} ${(encoding || 'identity').padEnd(18)} → ${coding.padEnd(5)} ${median(times.get(encoding)).toFixed(2).padStart(8)} ${size.padStart(12)}`);
    }
  }

  // The page at rest: the conversation with its messages and run open, nothing happening.
  browser = await launchBrowser();
  const { page, context, record } = await openPage(browser);
  await page.setViewportSize({ width: 1280, height: 800 });
  await context.addCookies(app.cookies);
  await page.goto(app.origin + '/');
  await page.locator('.window-frame').waitFor({ timeout: 60000 });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const rest = async (label) => {
    await sleep(3000);
    const calls0 = record.requests.filter((u) => u.includes('/api/')).length;
    const a = await metrics();
    await sleep(REST_S * 1000);
    const b = await metrics();
    const calls = record.requests.filter((u) => u.includes('/api/')).length - calls0;
    const per_s = (name) => (((b[name] - a[name]) * 1000) / REST_S).toFixed(1);
    console.log(
      `${label.padEnd(36)} main thread ${per_s('TaskDuration')} ms/s (script ${per_s('ScriptDuration')}, style ${per_s('RecalcStyleDuration')}, layout ${per_s('LayoutDuration')}); ` +
        `${((b.LayoutCount - a.LayoutCount) / REST_S).toFixed(1)} layouts/s; ${(calls / REST_S).toFixed(1)} API calls/s`,
    );
  };
  console.log(`\nchat page at rest in Chromium, 1280×800, over ${REST_S} s after 3 s of quiet:`);
  await rest('no conversation open');
  await page.locator('.conversation-row[data-conversation-id="10000"] button').first().click();
  await page.locator('.message-bubble, [data-message-id]').first().waitFor({ timeout: 30000 }).catch(() => {});
  await rest('a conversation open (40 messages)');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await browser?.close();
  await app?.stop();
  await fake.stop();
  rmSync(dir, { recursive: true, force: true });
}
