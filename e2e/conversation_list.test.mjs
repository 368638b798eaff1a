// The conversation list with a long history (10,000 conversations): only the rows in view are in
// the page; a conversation far down is reached by scrolling and by the keyboard (Tab walks the
// rows in order, a focused row keeps its focus when the list scrolls away from it); the selected
// conversation stays in view when a message moves it to the top; and a page at rest runs no
// animation once the composer's placeholder has been typed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { openApp, screenshot, sharedProgram } from './harness.mjs';

const COUNT = 10000;
const FIRST_ID = 500000;
const shared = sharedProgram({
  fake: { rules: [{ path: '/api/chat', content: 'Noted.' }] },
});

// Row i (0 = most recently updated) is conversation FIRST_ID + i, titled "History i"; all of them
// older than a message sent now.
let seeded = false;
function seed() {
  if (seeded) return;
  seeded = true;
  execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db')], {
    input: `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT - 1})
  INSERT INTO conversations (id, title, created_at, updated_at)
  SELECT ${FIRST_ID} + i, 'History ' || i, '2026-01-01 00:00:00', datetime('2025-01-01', '-' || i || ' minutes') FROM n;
INSERT INTO messages (id, conversation_id, role, content, created_at)
  SELECT id * 10, id, 'assistant', 'Stored reply of ' || title, '2026-01-01 00:00:00' FROM conversations WHERE id >= ${FIRST_ID};
COMMIT;`,
  });
}

async function openList(size = { width: 1600, height: 1000 }) {
  seed();
  const opened = await openApp(shared);
  await opened.page.setViewportSize(size);
  await opened.page.locator('.conversation-row').first().waitFor();
  return opened;
}

const row = (page, i) => page.locator(`.conversation-row[data-conversation-id="${FIRST_ID + i}"]`);

/** Whether the element lies wholly inside the list's visible area. */
function inList(locator) {
  return locator.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const list = el.closest('.conversation-list').getBoundingClientRect();
    return box.top >= list.top - 1 && box.bottom <= list.bottom + 1;
  });
}

/** The conversation whose row holds the focused element, and which of its buttons it is. */
async function focusedRow(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const owner = el?.closest('.conversation-row');
    if (!owner) return el?.tagName ?? null;
    return `${owner.dataset.conversationId}:${el.title === 'Delete conversation' ? 'delete' : 'open'}`;
  });
}

async function expectOpened(page, i) {
  await page.locator('.workspace-title', { hasText: `History ${i}` }).waitFor();
  await page.locator('.reply-message', { hasText: `Stored reply of History ${i}` }).waitFor();
  assert.equal(await row(page, i).getAttribute('aria-current'), 'true');
}

test('a long list puts only the rows in view in the page; one far down is opened by scrolling', async () => {
  for (const size of [
    { width: 1600, height: 1000 },
    { width: 1200, height: 800 },
  ]) {
    const { page } = await openList(size);
    const drawn = await page.locator('.conversation-row').count();
    assert.ok(drawn > 5 && drawn < 60, `${drawn} rows drawn`);
    // The list is as tall as every row would make it.
    const height = await page.locator('.conversation-list').evaluate((el) => el.scrollHeight);
    assert.ok(height > COUNT * 40, `list height ${height}`);

    // Long wheel turns down past the target, then short ones back up to it.
    const target = 4321;
    const list = page.locator('.conversation-list');
    const drawnFrom = () => list.evaluate((el) => Number(el.querySelector('.conversation-row').dataset.index));
    await list.hover();
    const wheel = async (dy) => {
      const before = await list.evaluate((el) => el.scrollTop);
      await page.mouse.wheel(0, dy);
      await page.waitForFunction((b) => document.querySelector('.conversation-list').scrollTop !== b, before);
      assert.ok((await page.locator('.conversation-row').count()) < 60);
    };
    while ((await drawnFrom()) <= target) await wheel(8000);
    while ((await row(page, target).count()) === 0) await wheel(-400);
    await row(page, target).locator('button').first().click();
    await expectOpened(page, target);
    assert.equal(await inList(row(page, target)), true);
    await screenshot(page, `conversation-list-far-${size.width}x${size.height}`);
    await page.context().close();
  }
});

test('by keyboard: Tab walks the rows past the first screen, Enter opens one, and a focused row keeps its focus when the list scrolls away', async () => {
  const { page } = await openList();
  await page.locator('.new-conversation').focus();
  await page.keyboard.press('Tab');
  assert.equal(await focusedRow(page), `${FIRST_ID}:open`);
  const target = 60;
  for (let i = 0; i < target * 2; i++) await page.keyboard.press('Tab');
  assert.equal(await focusedRow(page), `${FIRST_ID + target}:open`);
  assert.equal(await inList(page.locator(':focus')), true);
  await page.keyboard.press('Enter');
  await expectOpened(page, target);

  // Arrow keys and End scroll the list; the focused row stays focused, and Shift+Tab goes on to
  // the row above it, which comes back into view.
  const list = page.locator('.conversation-list');
  const top = await list.evaluate((el) => el.scrollTop);
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((t) => document.querySelector('.conversation-list').scrollTop > t, top);
  await page.keyboard.press('End');
  await page.waitForFunction(() => {
    const el = document.querySelector('.conversation-list');
    return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
  });
  await row(page, COUNT - 1).waitFor();
  assert.equal(await focusedRow(page), `${FIRST_ID + target}:open`);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedRow(page), `${FIRST_ID + target - 1}:delete`);
  assert.equal(await inList(page.locator(':focus')), true);
  await page.context().close();
});

test('a message in a conversation far down moves it to the top of the list, in view and selected', async () => {
  const { page } = await openList();
  const target = 2500;
  // Straight to its place, as dragging the scroll bar would.
  await page.locator('.conversation-list').evaluate((el, i) => {
    const [a, b] = el.querySelectorAll('.conversation-row');
    el.scrollTop = i * (b.offsetTop - a.offsetTop);
  }, target);
  await row(page, target).locator('button').first().click();
  await expectOpened(page, target);
  await page.locator('.chat-input textarea').fill('one more');
  await page.locator('.chat-input textarea').press('Enter');
  await page.locator('.reply-message', { hasText: 'Noted.' }).waitFor({ timeout: 30000 });
  await page.waitForFunction(
    (id) => document.querySelector('.conversation-row[data-index="0"]')?.dataset.conversationId === String(id),
    FIRST_ID + target,
  );
  assert.equal(await row(page, target).getAttribute('aria-current'), 'true');
  await page.waitForFunction(() => document.querySelector('.conversation-list').scrollTop < 100);
  assert.equal(await inList(row(page, target)), true);
  await page.context().close();
});

test('at rest the page runs no animation once the placeholder has been typed', async () => {
  const { page } = await openList();
  await page.locator('.typed-placeholder').waitFor({ state: 'detached', timeout: 30000 });
  const running = await page.evaluate(() =>
    document
      .getAnimations()
      .map((a) => `${a.constructor.name} ${a.animationName ?? a.transitionProperty ?? ''} on ${a.effect?.target?.className}`),
  );
  assert.deepEqual(running, []);
  assert.match(await page.locator('.chat-input textarea').getAttribute('placeholder'), /^Type anything/);
  await screenshot(page, 'conversation-list-rest');
  await page.context().close();
});
