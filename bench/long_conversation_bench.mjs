// A conversation of 2,000 messages on the chat page against a static page of the same messages,
// in headless Chromium at 1280x800: the main-thread work (Chromium's own TaskDuration) of opening
// it and of 20 jumps from its top to its end, round by round.
//
//   node bench/long_conversation_bench.mjs [--messages 2000] [--rounds 3] [--jumps 20]   # KELVARIN_PATH=... for another build
//
// The conversation alternates one-line questions and five-line Markdown replies. The static pages
// hold the markup of the same bubbles as the chat page draws them (collected once by scrolling
// the chat through), in a scroll box of the chat's size with the program's stylesheets, every
// bubble in the document: plain, and with each bubble in a slot the browser skips while it is out
// of view (content-visibility), the cheapest static page of them.
// "Open": ours from the click on the conversation until its end is drawn and the page is quiet;
// the static page from its navigation until it is loaded and drawn. "Jumps": the scroll box set to
// its top, then to its end, 20 times, each waited for until a message is hit in view.
// Needs a built program and fake model server (build/) and sqlite3.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { launchBrowser, openPage, startFakeModelServer } from '../e2e/harness.mjs';
import { startFilled } from './serve_client.mjs';

const { values } = parseArgs({
  options: {
    messages: { type: 'string', default: '2000' },
    rounds: { type: 'string', default: '3' },
    jumps: { type: 'string', default: '20' },
  },
});
const COUNT = Number(values.messages);
const ROUNDS = Number(values.rounds);
const JUMPS = Number(values.jumps);
const CONVERSATION = 7;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const REPLY =
  "'**Step ' || i || '** of the plan, as asked:' || char(10) || char(10) || '- read the notes of part ' || i || char(10) || " +
  "'- compare them with the ledger' || char(10) || '- write a `summary` of what differs' || char(10) || char(10) || " +
  "'The rest follows in the next message.'";
const FILL = `
BEGIN;
INSERT INTO conversations (id, title, updated_at) VALUES (${CONVERSATION}, 'Long conversation', '2999-01-01 00:00:00');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
  INSERT INTO messages (id, conversation_id, role, content, created_at, hide_evidence)
  SELECT 1000000 + i, ${CONVERSATION}, CASE i % 2 WHEN 1 THEN 'user' ELSE 'assistant' END,
         CASE i % 2 WHEN 1 THEN 'Question ' || i || ': what is next in the plan?' ELSE ${REPLY} END,
         datetime('2026-01-01', '+' || i || ' seconds'), 0 FROM n;
COMMIT;`;

async function metrics(cdp) {
  return Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
}

/** The main-thread work (ms) and layouts that `act` causes, until the page has been quiet 300 ms. */
async function measured(cdp, act) {
  const a = await metrics(cdp);
  await act();
  let last = await metrics(cdp);
  for (;;) {
    await sleep(300);
    const now = await metrics(cdp);
    const quiet = now.TaskDuration - last.TaskDuration < 0.002;
    last = now;
    if (quiet) break;
  }
  const spent = (key) => (last[key] - a[key]) * 1000;
  return {
    main: spent('TaskDuration'),
    script: spent('ScriptDuration'),
    layout: spent('LayoutDuration'),
    style: spent('RecalcStyleDuration'),
    layouts: last.LayoutCount - a.LayoutCount,
  };
}

/** Until the browser has drawn twice: what a jump changed is on screen. */
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** `jumps` times: the box to its top, then to its end, each waited for until a message shows in view. */
async function jumpThrough(page, selector, jumps) {
  for (let i = 0; i < jumps; i++) {
    for (const end of [false, true]) {
      await page.evaluate(
        ([sel, toEnd]) => {
          const el = document.querySelector(sel);
          el.scrollTop = toEnd ? el.scrollHeight : 0;
        },
        [selector, end],
      );
      await frames(page);
      // Hit tests down both sides of the box, where replies and questions sit: a check that costs
      // both pages alike, however many bubbles the document holds.
      await page.waitForFunction((sel) => {
        const box = document.querySelector(sel).getBoundingClientRect();
        for (let y = box.top + 10; y < box.bottom; y += 40) {
          for (const x of [box.left + 80, box.right - 80]) {
            if (document.elementFromPoint(x, y)?.closest('.message')) return true;
          }
        }
        return false;
      }, selector);
    }
  }
}

async function openOurs(browser, app) {
  const { context, page } = await openPage(browser);
  await page.setViewportSize({ width: 1280, height: 800 });
  await context.addCookies(app.cookies);
  await page.goto(app.origin + '/');
  await page.locator(`.conversation-row[data-conversation-id="${CONVERSATION}"] button`).first().waitFor({ timeout: 120000 });
  await sleep(1000);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return { context, page, cdp };
}

/** Ours: open the conversation; it must show its last message at its end. */
async function oursOpen(page, cdp) {
  return measured(cdp, async () => {
    await page.locator(`.conversation-row[data-conversation-id="${CONVERSATION}"] button`).first().click();
    await page.locator('.message', { hasText: `Question ${COUNT - 1}:` }).waitFor({ timeout: 60000 });
    await page.waitForFunction(() => {
      const el = document.getElementById('chat-scroll-container');
      return el.scrollHeight - el.scrollTop - el.clientHeight < 2;
    });
  });
}

/** Every bubble's markup, as the chat page draws it, collected by scrolling the chat through. */
async function collectBubbles(page) {
  const bubbles = new Map();
  const take = async () => {
    const seen = await page.evaluate(() =>
      [...document.querySelectorAll('#chat-scroll-container .message[data-message-id]')].map((m) => [
        m.dataset.messageId,
        m.outerHTML,
      ]),
    );
    for (const [id, html] of seen) if (!bubbles.has(id)) bubbles.set(id, html);
  };
  await page.evaluate(() => (document.getElementById('chat-scroll-container').scrollTop = 0));
  for (let guard = 0; guard < COUNT * 2 && bubbles.size < COUNT; guard++) {
    await frames(page);
    await take();
    const done = await page.evaluate(() => {
      const el = document.getElementById('chat-scroll-container');
      const before = el.scrollTop;
      el.scrollTop += el.clientHeight / 2;
      return el.scrollTop === before;
    });
    if (done) {
      await frames(page);
      await take();
      break;
    }
  }
  if (bubbles.size !== COUNT) throw new Error(`collected ${bubbles.size} of ${COUNT} bubbles`);
  return [...bubbles.entries()].sort((a, b) => Number(a[0]) - Number(b[0])).map(([, html]) => html);
}

/** A static page of those bubbles in a box of the chat's size, with the program's stylesheets;
 *  `skipped`: each in a slot the browser skips while out of view (content-visibility). */
async function staticPage(page, bubbles, skipped) {
  const slot = skipped ? ' style="content-visibility:auto;contain-intrinsic-size:auto 8rem"' : '';
  const box = await page.evaluate(() => {
    const r = document.getElementById('chat-scroll-container').getBoundingClientRect();
    return { width: Math.round(r.width), height: Math.round(r.height) };
  });
  const links = await page.evaluate(() =>
    [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.outerHTML).join(''),
  );
  return `<!doctype html><html><head><meta charset="utf-8">${links}</head><body>
<div id="static-chat" class="custom-scrollbar" style="width:${box.width}px;height:${box.height}px;overflow-y:auto">
<div class="mx-auto max-w-3xl space-y-8 px-6 py-10">${bubbles.map((b) => `<div class="-mx-6 px-6 pb-1"${slot}>${b}</div>`).join('')}</div></div>
<script>const el = document.getElementById('static-chat'); el.scrollTop = el.scrollHeight;</script></body></html>`;
}

const dir = mkdtempSync(join(tmpdir(), 'kelvarin-longconv-'));
const fake = await startFakeModelServer();
let app;
try {
  let cookie;
  ({ app, cookie } = await startFilled({
    cwd: dir,
    sql: FILL,
    modelUrl: fake.url,
  }));
  void cookie;
  const browser = await launchBrowser();

  // The static page, made once from the chat page's own markup.
  const first = await openOurs(browser, app);
  await oursOpen(first.page, first.cdp);
  const bubbles = await collectBubbles(first.page);
  const pages = { plain: await staticPage(first.page, bubbles, false), skipped: await staticPage(first.page, bubbles, true) };
  await first.context.close();
  const staticUrl = `${app.origin}/static-long-conversation.html`;

  /** One static page opened and jumped through: { open, jumps }. */
  async function staticRun(html) {
    const plain = await openPage(browser);
    await plain.page.setViewportSize({ width: 1280, height: 800 });
    await plain.page.route(staticUrl, (route) => route.fulfill({ body: html, contentType: 'text/html; charset=utf-8' }));
    await plain.context.addCookies(app.cookies); // the access cookie for the stylesheets
    await plain.page.goto(app.origin + '/');
    await plain.page.locator('.window-frame').waitFor({ timeout: 60000 });
    await plain.page.goto('about:blank');
    const cdp = await plain.context.newCDPSession(plain.page);
    await cdp.send('Performance.enable');
    const open = await measured(cdp, async () => {
      await plain.page.goto(staticUrl, { waitUntil: 'load' });
      await frames(plain.page);
    });
    const jumps = await measured(cdp, () => jumpThrough(plain.page, '#static-chat', JUMPS));
    await plain.context.close();
    return { open, jumps };
  }

  const rows = [];
  for (let round = 0; round < ROUNDS; round++) {
    const ours = await openOurs(browser, app);
    const inDocument = async () => ours.page.locator('#chat-scroll-container .message').count();
    const open = await oursOpen(ours.page, ours.cdp);
    const drawn = await inDocument();
    const jumps = await measured(ours.cdp, () => jumpThrough(ours.page, '#chat-scroll-container', JUMPS));
    await ours.context.close();

    const plain = await staticRun(pages.plain);
    const skipped = await staticRun(pages.skipped);
    rows.push({
      open,
      jumps,
      plainOpen: plain.open,
      plainJumps: plain.jumps,
      skippedOpen: skipped.open,
      skippedJumps: skipped.jumps,
      drawn,
    });
    console.log(
      `round ${round + 1}: open ${open.main.toFixed(0)} ms against static ${plain.open.main.toFixed(0)} ms, skipping ${skipped.open.main.toFixed(0)} ms; ` +
        `${JUMPS} jumps ${jumps.main.toFixed(0)} ms against ${plain.jumps.main.toFixed(0)} ms, skipping ${skipped.jumps.main.toFixed(0)} ms; ${drawn} bubbles in the document at the end`,
    );
  }
  await browser.close();
  const ratio = (key, base) => median(rows.map((r) => r[key].main / r[base].main));
  console.log(`\n${COUNT} messages, ${ROUNDS} rounds, medians:`);
  const ms = (key) => `${median(rows.map((r) => r[key].main)).toFixed(0)} ms`;
  for (const what of ['open', 'jumps']) {
    const cap = what[0].toUpperCase() + what.slice(1);
    console.log(
      `  ${what}: ours ${ms(what)}; static ${ms(`plain${cap}`)} (ratio ${ratio(what, `plain${cap}`).toFixed(2)}×); ` +
        `static, skipping out of view ${ms(`skipped${cap}`)} (ratio ${ratio(what, `skipped${cap}`).toFixed(2)}×)`,
    );
  }
  const parts = (key) =>
    ['script', 'style', 'layout'].map((p) => `${p} ${median(rows.map((r) => r[key][p])).toFixed(0)}`).join(', ');
  console.log(`  of which (ms): ours open ${parts('open')}; jumps ${parts('jumps')}; static jumps ${parts('plainJumps')}`);
  console.log(`  bubbles in the document: ${median(rows.map((r) => r.drawn))} of ${COUNT}`);
} finally {
  await app?.stop();
  await fake.stop();
  rmSync(dir, { recursive: true, force: true });
}
process.exit(0);
