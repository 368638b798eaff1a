// Conversations page benchmark: the page's polled and triggered operations through the HTTP API
// on a large database (10,000 messages in 100 conversations, 100,000 trace events in 1,000
// runs), and the page's first render after load in headless Chromium.
//
//   node bench/conversations_page_bench.mjs [--calls 200]
//
// Needs a built program (build/kelvarin, build/fake_model_server) and sqlite3. The target is a
// median under 5 ms per operation; the table prints median and 95th percentile.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { launchBrowser, openPage, startFakeModelServer } from '../e2e/harness.mjs';
import { ask, conversationRows, startFilled } from './serve_client.mjs';

const { values } = parseArgs({ options: { calls: { type: 'string', default: '200' } } });
const CALLS = Number(values.calls);
const TARGET_MS = 5;

// Ids are plain small numbers here; the program's own ids are snowflakes, the queries do not care.
const FILL = `
PRAGMA journal_mode=WAL;
BEGIN;
${conversationRows(100)}
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
  INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 1000000 + i, 1 + i % 100, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,
         'Message ' || i || ' ' || substr(hex(randomblob(200)), 1, 300), datetime('2026-01-02', '+' || i || ' seconds'), 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
  INSERT INTO attachments (id, message_id, filename, file_path, content_type, size)
  SELECT 3000000 + i, 1000000 + i * 10, 'file' || i || '.png', 'kelvarin_files/file' || i || '.png', 'image/png', 1000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
  INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, error_message, started_at, finished_at)
  SELECT 2000000 + i, 1 + i % 100, 'Query ' || i, 'completed', 'Answer ' || i, NULL,
         datetime('2026-01-03', '+' || i || ' minutes'), datetime('2026-01-03', '+' || i || ' minutes', '+30 seconds') FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
  INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, step_text, tool_name, model, message, details, created_at)
  SELECT 5000000 + i, 2000000 + i / 100, 1 + i % 100,
         CASE i % 5 WHEN 0 THEN 'orchestration_decision' WHEN 1 THEN 'tool_requested' WHEN 2 THEN 'micro_step_started' WHEN 3 THEN 'synthesis_started' ELSE 'run_completed' END,
         'completed', 'web', 'Step text ' || i, CASE i % 5 WHEN 1 THEN 'stealth_search' END, 'fake-model:latest', 'Event ' || i,
         '{"route":"single_domain","domain":"web","personality_mode":"operator","reason":"' || substr(hex(randomblob(100)), 1, 150) || '"}',
         datetime('2026-01-03', '+' || (i / 100) || ' minutes', '+' || (i % 100) || ' seconds') FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
  INSERT INTO artifacts (id, conversation_id, execution_run_id, domain, step_text, kind, label, content, file_path, content_type, metadata_json, created_at)
  SELECT 4000000 + i, 1 + i % 100, 2000000 + i % 1000, 'web', 'step', 'note', 'Artifact ' || i, 'Content ' || i, NULL, NULL, NULL,
         datetime('2026-01-04', '+' || i || ' seconds') FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
  INSERT INTO work_items (id, conversation_id, title, brief, status, surface_kind, assigned_domain, prompt, created_at, updated_at)
  SELECT 6000000 + i, 1 + i % 100, 'Work ' || i, NULL, 'queued', 'summary', NULL, 'Do ' || i,
         datetime('2026-01-05', '+' || i || ' seconds'), datetime('2026-01-05', '+' || i || ' seconds') FROM n;
COMMIT;
`;

const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

const dir = mkdtempSync(join(tmpdir(), 'kelvarin-convbench-'));
const fake = await startFakeModelServer();
let app;
let failed = false;
try {
  let cookie;
  ({ app, cookie } = await startFilled({ cwd: dir, sql: FILL, modelUrl: fake.url }));

  const operations = [
    ['list_conversations', {}],
    ['load_conversation_messages', { conversation_id: '50' }],
    ['list_execution_runs', { conversation_id: '50', limit: 10 }],
    ['list_execution_events', { run_id: '2000500' }],
    ['list_artifacts', { conversation_id: '50', limit: 12 }],
    ['list_work_items', { conversation_id: '50', limit: 20 }],
    ['get_gpu_utilization', {}],
  ];
  console.log(`operation                     median ms   p95 ms   answer bytes   (${CALLS} calls; target: median < ${TARGET_MS} ms)`);
  for (const [operation, args] of operations) {
    for (let i = 0; i < 20; i++) await ask({ entryUrl: app.entryUrl, cookie, path: `/api/${operation}`, body: JSON.stringify(args) });
    const times = [];
    let size = 0;
    for (let i = 0; i < CALLS; i++) {
      const r = await ask({ entryUrl: app.entryUrl, cookie, path: `/api/${operation}`, body: JSON.stringify(args) });
      times.push(r.ms);
      size = r.size;
    }
    const median = quantile(times, 0.5);
    if (median >= TARGET_MS) failed = true;
    console.log(`${operation.padEnd(28)}  ${median.toFixed(2).padStart(9)}  ${quantile(times, 0.95).toFixed(2).padStart(7)}  ${String(size).padStart(13)}${median >= TARGET_MS ? '   OVER TARGET' : ''}`);
  }

  // First render: from navigation to the conversation list drawn, then to a conversation of
  // 100 messages with its trace drawn after a click.
  const browser = await launchBrowser();
  const renders = [];
  for (let i = 0; i < 5; i++) {
    const { context, page } = await openPage(browser);
    await page.setViewportSize({ width: 1600, height: 1000 });
    await context.addCookies(app.cookies);
    const t0 = Date.now();
    await page.goto(app.origin + '/');
    await page.locator('.conversation-row').first().waitFor({ timeout: 60000 });
    const listed = Date.now() - t0;
    const t1 = Date.now();
    await page.locator('.conversation-row').first().locator('button').first().click();
    // The newest ten messages (five replies) are always drawn, older ones only near the view.
    await page.locator('.reply-message').nth(4).waitFor({ timeout: 60000 });
    await page.locator('.trace-event').first().waitFor({ timeout: 60000 });
    renders.push([listed, Date.now() - t1]);
    await context.close();
  }
  await browser.close();
  console.log(`first render to the conversation list (ms): median ${quantile(renders.map((r) => r[0]), 0.5)}  (runs: ${renders.map((r) => r[0]).join(', ')})`);
  console.log(`open a 100-message conversation with its trace (ms): median ${quantile(renders.map((r) => r[1]), 0.5)}  (runs: ${renders.map((r) => r[1]).join(', ')})`);
} finally {
  await app?.stop();
  await fake.stop();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
