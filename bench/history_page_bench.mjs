// The chat page with a long history: the same page over databases of 10, 10,000 and 100,000
// conversations (two messages each), measured in one alternated run (every round visits each size
// in turn) in headless Chromium at 1280×800:
//   - at rest: the browser's CPU (every Chromium process, user + system time, as a share of one
//     core) and the page's main-thread work per second, once the composer's typed placeholder has
//     ended: with no conversation open, and with one open (the composer focused after a send); a
//     blank page in the same browser is the floor, and the same with a focused text field;
//   - while a request runs: the same two while the model holds its answer;
//   - Enter → reply with a model that answers at once: from the Enter key's event to the reply's
//     bubble in the page, in the open conversation and in a new one.
// Each figure is the median over the rounds; the ratio against the smallest database is taken
// per round, then its median printed.
//
//   node bench/history_page_bench.mjs [--sizes 10,10000,100000] [--rounds 3] [--sends 8] [--run-s 5] [--rest-s 10]
//
// Needs a built program (build/kelvarin, build/fake_model_server; KELVARIN_PATH names another
// build) and sqlite3. Works in temporary folders and removes them.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { descendants, launchBrowser, openPage, startFakeModelServer } from '../e2e/harness.mjs';
import { startFilled } from './serve_client.mjs';

const { values } = parseArgs({
  options: {
    sizes: { type: 'string', default: '10,10000,100000' },
    rounds: { type: 'string', default: '3' },
    sends: { type: 'string', default: '8' },
    'run-s': { type: 'string', default: '5' },
    'rest-s': { type: 'string', default: '10' },
  },
});
const SIZES = values.sizes.split(',').map(Number);
const ROUNDS = Number(values.rounds);
const SENDS = Number(values.sends);
const RUN_S = Number(values['run-s']);
const REST_S = Number(values['rest-s']);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Conversation i was last updated i seconds into 2025, so the newest is on top and a message
// sent now moves its conversation there.
const fill = (n) => `
PRAGMA journal_mode=WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})
  INSERT INTO conversations (id, title, created_at, updated_at)
  SELECT i, 'Conversation ' || i, datetime('2025-01-01', '+' || i || ' seconds'), datetime('2025-01-01', '+' || i || ' seconds') FROM n;
INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 1000000000 + id * 2, id, 'user', 'Question ' || id, created_at, 0 FROM conversations;
INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 1000000001 + id * 2, id, 'assistant', 'Answer ' || id, created_at, 0 FROM conversations;
COMMIT;
`;

/** User + system CPU seconds of every Chromium process below this one. */
function browserCpu() {
  let ticks = 0;
  for (const pid of descendants(process.pid)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!/\((chromium|chrome)[^)]*\)/.test(stat)) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return ticks / 100;
}

async function setRules(fake, rules) {
  await fetch(`${fake.url}/_fake/rules`, {
    method: 'POST',
    body: JSON.stringify({ rules }),
  });
}

/** Main-thread work (ms per second of wall time) and browser CPU (% of a core) over `seconds`. */
async function load(cdp, seconds) {
  const metrics = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const a = await metrics();
  const cpu0 = browserCpu();
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const b = await metrics();
  const cpu = browserCpu() - cpu0;
  const wall = (performance.now() - t0) / 1000;
  return {
    main: ((b.TaskDuration - a.TaskDuration) * 1000) / wall,
    cpu: (cpu * 100) / wall,
  };
}

/** Sends `text` with Enter and answers the time from the key's event to the reply's bubble. */
async function enterToReply(page, text) {
  const textarea = page.locator('.chat-input textarea');
  await textarea.fill(text);
  const timing = page.evaluate(
    (before) =>
      new Promise((resolve) => {
        let start = null;
        document.addEventListener('keydown', (event) => event.key === 'Enter' && start === null && (start = performance.now()), {
          capture: true,
          once: true,
        });
        const observer = new MutationObserver(() => {
          if (document.querySelectorAll('.reply-message').length > before) {
            observer.disconnect();
            resolve(performance.now() - start);
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
      }),
    await page.locator('.reply-message').count(),
  );
  await sleep(50);
  await textarea.press('Enter');
  const ms = await timing;
  // The send ends (and the composer is free) when its job is seen to end.
  await page.locator('.thinking-bubble').waitFor({ state: 'detached', timeout: 60000 });
  return ms;
}

const fake = await startFakeModelServer();
const programs = [];
let browser;
try {
  for (const size of SIZES) {
    const dir = mkdtempSync(join(tmpdir(), 'kelvarin-historybench-'));
    const { app } = await startFilled({ cwd: dir, sql: fill(size), modelUrl: fake.url });
    programs.push({ size, dir, app, results: [] });
  }
  browser = await launchBrowser();

  const floors = [];
  const caretFloors = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const program of programs) {
      const { page, context, record } = await openPage(browser);
      await page.setViewportSize({ width: 1280, height: 800 });
      await context.addCookies(program.app.cookies);
      await page.goto(program.app.origin + '/');
      await page.locator('.conversation-row').first().waitFor({ timeout: 120000 });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      const apiCalls = () => record.requests.filter((u) => u.includes('/api/')).length;

      // At rest as it opens (no conversation chosen), once the placeholder has been typed (a
      // build whose placeholder never ends is measured with it running).
      const typed = await page
        .locator('.typed-placeholder')
        .waitFor({ state: 'detached', timeout: 20000 })
        .then(
          () => true,
          () => false,
        );
      await sleep(2000);
      const empty = await load(cdp, REST_S);

      // A new conversation, then that conversation open at rest (nothing is polled then but the
      // GPU panel, every 10 s; the API calls row shows it).
      await setRules(fake, []);
      const fresh = await enterToReply(page, 'hello there');
      // Its generated title comes with the send's result: at rest once it is shown.
      await page.waitForFunction(
        () =>
          document.querySelector('.conversation-row[aria-current="true"] .conversation-title')?.textContent !==
          'New Conversation',
        null,
        { timeout: 120000 },
      );
      await sleep(2000);
      const calls0 = apiCalls();
      const rest = await load(cdp, REST_S);
      const calls = (apiCalls() - calls0) / REST_S;

      // A request held by the model.
      await setRules(fake, [{ path: '/api/chat', hold: true }]);
      await page.locator('.chat-input textarea').fill('take your time');
      await page.locator('.chat-input textarea').press('Enter');
      await page.locator('.thinking-bubble').waitFor();
      await sleep(1000);
      const running = await load(cdp, RUN_S);
      await setRules(fake, []);
      await fetch(`${fake.url}/_fake/release`, { method: 'POST', body: '{}' });
      await page.locator('.thinking-bubble').waitFor({ state: 'detached', timeout: 60000 });

      const replies = [];
      for (let i = 0; i < SENDS; i++) replies.push(await enterToReply(page, `message ${i}`));
      program.results.push({ empty, rest, calls, running, reply: median(replies), fresh });
      await context.close();
      console.error(
        `round ${round + 1}, ${program.size} conversations: done${typed ? '' : ' (the placeholder was still running at rest)'}`,
      );
    }
    // The floor: the same browser showing a blank page.
    const { page, context } = await openPage(browser);
    await page.goto('about:blank');
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await sleep(5000);
    floors.push(await load(cdp, REST_S));
    // And with a focused text field, as the composer is after a send: its caret blinks.
    await page.setContent('<textarea></textarea>');
    await page.locator('textarea').focus();
    await sleep(2000);
    caretFloors.push(await load(cdp, REST_S));
    await context.close();
  }

  const base = programs[0];
  const row = (label, pick, unit, digits = 1) => {
    const cells = programs.map((p) => {
      const value = median(p.results.map(pick));
      const ratio = median(p.results.map((r, i) => pick(r) / pick(base.results[i])));
      return `${value.toFixed(digits)} ${unit}${p === base ? '' : ` (${ratio.toFixed(2)}×)`}`.padEnd(24);
    });
    console.log(`${label.padEnd(46)}${cells.join('')}`);
  };
  console.log(`\n${ROUNDS} alternated rounds, medians; (ratio to ${base.size} conversations, pair by pair)`);
  console.log(`${''.padEnd(46)}${programs.map((p) => `${p.size.toLocaleString('en')} conversations`.padEnd(24)).join('')}`);
  row('at rest, none open: browser CPU', (r) => r.empty.cpu, '%');
  row('at rest, none open: main thread', (r) => r.empty.main, 'ms/s');
  row('at rest, one open: browser CPU', (r) => r.rest.cpu, '%');
  row('at rest, one open: main thread', (r) => r.rest.main, 'ms/s');
  row('at rest, one open: API calls', (r) => r.calls, '/s', 2);
  row('request running: main thread', (r) => r.running.main, 'ms/s');
  row('request running: browser CPU', (r) => r.running.cpu, '%');
  row(`Enter → reply, open conversation (median of ${SENDS})`, (r) => r.reply, 'ms', 0);
  row('Enter → reply, new conversation', (r) => r.fresh, 'ms', 0);
  console.log(
    `floor, a blank page in the same browser: ${median(floors.map((f) => f.cpu)).toFixed(1)} % browser CPU, ` +
      `${median(floors.map((f) => f.main)).toFixed(1)} ms/s main thread; ` +
      `with a focused text field: ${median(caretFloors.map((f) => f.cpu)).toFixed(1)} %, ` +
      `${median(caretFloors.map((f) => f.main)).toFixed(1)} ms/s`,
  );
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await browser?.close();
  for (const program of programs) {
    await program.app.stop();
    rmSync(program.dir, { recursive: true, force: true });
  }
  await fake.stop();
}
