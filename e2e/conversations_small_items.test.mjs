// The Conversations page's smaller promises, on the real program with the fake model server: at
// 1200x800 the wheel over the composer leaves it where it is; an empty chat opens at its top with
// its card's heading in view (1200x800, 1280x800); right-to-left titles and messages are laid out
// right to left; a reload while "Run Now" runs still shows the item's latest run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { openApp, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();
const rules = (list) => shared.fake.setRules(list);

function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db'), statement], { encoding: 'utf8' }).trim();
}

const quote = (text) => `'${text.replaceAll("'", "''")}'`;

/** Conversation `c` titled `title` with `count` messages, or the given texts. */
function conversationSql(c, title, texts) {
  const rows = texts.map((text, i) => `(${c}${String(i).padStart(3, '0')}, ${c}, '${i % 2 ? 'assistant' : 'user'}', ${quote(text)}, '2999-01-01 00:00:${String(i % 60).padStart(2, '0')}')`);
  return (
    `INSERT INTO conversations (id, title, updated_at) VALUES (${c}, ${quote(title)}, '2999-12-31 00:00:00');` +
    (rows.length ? `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES ${rows.join(',')};` : '')
  );
}

async function open(page, c) {
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${c}"] button`).first().click();
  await page.locator('#chat-scroll-container').waitFor();
}

test('at 1200x800 the wheel over the composer leaves the composer in place', async () => {
  const c = 8101;
  sql(conversationSql(c, 'Wheel', Array.from({ length: 12 }, (_, i) => `Message ${i}`)));
  const { page, context } = await openApp(shared);
  await page.setViewportSize({ width: 1200, height: 800 });
  await open(page, c);
  await page.locator('.reply-message', { hasText: 'Message 11' }).waitFor();
  const composer = page.locator('.composer-box');
  const before = await composer.boundingBox();
  await page.mouse.move(before.x + 40, before.y + before.height / 2);
  await page.evaluate(() => {
    window.wheels = 0;
    document.addEventListener('wheel', () => window.wheels++, { capture: true, passive: true });
  });
  for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 400);
  // Every wheel has reached the page, and a scroll it caused would show on the next frames.
  await page.waitForFunction(() => window.wheels >= 5);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const after = await composer.boundingBox();
  assert.equal(after.y, before.y, 'the composer moved');
  assert.equal(await page.locator('.workspace-main').evaluate((el) => el.scrollTop), 0);
  // Over the chat the wheel still reaches the side column below, as before.
  await page.mouse.move(before.x + 40, 300);
  for (let i = 0; i < 8; i++) await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => document.querySelector('.workspace-main').scrollTop > 0);
  await context.close();
});

test('an empty chat opens at its top, its card\'s heading in view under the header', async () => {
  const { page, context } = await openApp(shared);
  for (const [width, height, c] of [[1200, 800, 8201], [1280, 800, 8202], [1200, 600, 8203]]) {
    sql(conversationSql(c, `Empty ${width}x${height}`, []));
    await page.setViewportSize({ width, height });
    await open(page, c);
    const heading = page.locator('.empty-conversation h2');
    await heading.waitFor();
    const chat = page.locator('#chat-scroll-container[data-late-jumps="done"]');
    await chat.waitFor();
    assert.equal(await chat.evaluate((el) => el.scrollTop), 0, `${width}x${height}`);
    const [box, header] = [await heading.boundingBox(), await page.locator('.workspace-header').boundingBox()];
    assert.ok(box.y >= header.y + header.height, `the heading is under the header at ${width}x${height}`);
    await screenshot(page, `empty-chat-${width}x${height}`);
  }
  await context.close();
});

test('right-to-left titles, messages and list rows are laid out right to left', async () => {
  const c = 8301;
  const title = 'שיחה על הספרים';
  sql(conversationSql(c, title, ['מה שלומך היום?', 'مرحبا، كيف يمكنني المساعدة؟', 'A line in English.']));
  const { page, context } = await openApp(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  await open(page, c);
  await page.locator('.workspace-title', { hasText: title }).waitFor();
  const direction = (locator) => locator.evaluate((el) => getComputedStyle(el).direction);
  assert.equal(await direction(page.locator('.workspace-title')), 'rtl');
  assert.equal(await direction(page.locator(`.conversation-row[data-conversation-id="${c}"] .conversation-title`)), 'rtl');
  assert.equal(await direction(page.locator('.user-message p', { hasText: 'מה שלומך' })), 'rtl');
  assert.equal(await direction(page.locator('.reply-text', { hasText: 'مرحبا' })), 'rtl');
  assert.equal(await direction(page.locator('.user-message p', { hasText: 'A line in English.' })), 'ltr');
  await screenshot(page, 'right-to-left-1280x800');
  await context.close();
});

test('a reload while Run Now runs still shows the item\'s latest run, marked running', async () => {
  const c = 8401;
  const meta = JSON.stringify({ latest_run_id: 8401005, latest_run_status: 'completed', latest_artifact_ids: [], latest_response_excerpt: 'The first report.', last_executed_at: '2999-01-01 00:00:00' });
  sql(
    conversationSql(c, 'Board', ['ready']) +
      `INSERT INTO work_items (id, conversation_id, title, status, surface_kind, prompt, metadata_json, updated_at) VALUES (${c}9, ${c}, 'Weekly report', 'done', 'summary', 'write the weekly report again', ${quote(meta)}, '2999-01-01 00:00:00');`,
  );
  // A slow model: the run is still going when the page has loaded again.
  await rules([{ path: '/api/chat', contains: 'weekly report again', delay_ms: 8000, content: 'The second report.' }]);
  const { page, context } = await openApp(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  await open(page, c);
  const card = page.locator(`.work-item-card[data-work-item="${c}9"]`);
  await card.locator('.latest-run', { hasText: 'The first report.' }).waitFor();
  await card.getByRole('button', { name: 'Run Now' }).click();
  await card.getByRole('button', { name: 'Running' }).waitFor();
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${c}"] button`).first().click();
  await card.getByRole('button', { name: 'Running' }).waitFor();
  const latest = card.locator('.latest-run');
  await latest.waitFor();
  assert.match(await latest.textContent(), /^Latest RunRunningThe first report\./);
  await screenshot(page, 'run-now-reloaded-1280x800');
  await card.locator('.latest-run', { hasText: 'The second report.' }).waitFor({ timeout: 30000 });
  assert.match(await card.locator('.latest-run').textContent(), /^Latest RunCompleted/);
  await context.close();
});
