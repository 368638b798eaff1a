// The Conversations page on a new user's first screen, in Chromium at 900x800 and 1200x800 (one
// column), 1280x800, 1366x768 and 1600x1000 (two columns): a conversation with a long title,
// decision chips, a failed run with its banner and a work item chosen keeps its title readable,
// breaks no word of its header, keeps the work item and the composer on screen, and a long chat
// stays at its end while the header grows; the smaller views (guide, one-line callout, kind badge, run cards, copy buttons) hold.
// Then sends in two conversations at once, each keeping its own busy state and reply.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { openApp, screenshot, sharedProgram } from './harness.mjs';
import { assertHeaderLayout, caseSql, openCaseScript } from './layout_probe.mjs';

const shared = sharedProgram();
const SIZES = [
  { width: 900, height: 800 },
  { width: 1200, height: 800 },
  { width: 1280, height: 800 },
  { width: 1366, height: 768 },
  { width: 1600, height: 1000 },
];

function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db'), statement], { encoding: 'utf8' }).trim();
}

const rules = (list) => shared.fake.setRules(list);
const release = () => shared.fake.release();

let next = 5510;

for (const size of SIZES) {
  test(`at ${size.width}x${size.height} the header stays readable and the composer on screen`, async () => {
    const conv = next++;
    sql(caseSql(conv));
    const { page } = await openApp(shared);
    await page.setViewportSize(size);
    const measured = await page.evaluate(`(async () => { ${openCaseScript(conv)} })()`);
    await screenshot(page, `conversation-layout-${size.width}x${size.height}`);
    assertHeaderLayout(measured, `${size.width}x${size.height}`);

    // The model-server guide keeps its lines inside the reply bubble.
    const guideLines = await page.locator('.reply-text .model-guide').evaluate((el) => el.getClientRects().length);
    assert.ok(guideLines >= 6, `the guide shows on ${guideLines} lines`);
    // A one-line callout is a notice, not raw markup.
    const last = page.locator('.reply-message').last();
    await last.locator('.reply-notice', { hasText: 'Could not verify the file.' }).waitFor();
    assert.doesNotMatch(await last.textContent(), /\[!WARNING\]/);
    // The kind badge stays on one line beside its label.
    const badge = await page.locator('.artifact-kind').first().evaluate((el) => ({ text: el.textContent, height: el.getBoundingClientRect().height }));
    assert.ok(badge.text === 'Note' && badge.height < 30, JSON.stringify(badge));
    // The run card shows what the user typed, not the context lines the request carries.
    assert.equal(await page.locator('.trace-run').first().locator('.line-clamp-2').textContent(), 'Summarise the notes');
    // A copy button reached by the keyboard can be seen.
    await last.locator('.reply-text').click();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('copy-button')), true);
    // It fades in.
    await page.waitForFunction(() => getComputedStyle(document.activeElement).opacity === '1', null, { timeout: 5000 });
    await page.context().close();
  });
}

test('sends in two conversations keep their own busy state and replies', async () => {
  await rules([
    { path: '/api/chat', contains: 'conversation title', content: 'Title' },
    { path: '/api/chat', contains: 'zq SLOW-A', content: 'Reply to A.', hold: true, times: 1 },
    { path: '/api/chat', contains: 'zq SLOW-A', content: 'Reply to A.' },
    { path: '/api/chat', contains: 'zq QUICK-B', content: 'Reply to B.' },
  ]);
  const [a, b] = [next++, next++];
  for (const [c, name] of [[a, 'Alpha'], [b, 'Beta']]) {
    sql(
      `INSERT INTO conversations (id, title, updated_at) VALUES (${c}, '${name}', '2999-12-30 00:00:00');` +
        `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${c}1, ${c}, 'user', 'hello', '2999-01-01 00:00:00'), (${c}2, ${c}, 'assistant', 'Hello.', '2999-01-01 00:00:01');`,
    );
  }
  const { page } = await openApp(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  const open = async (c, name) => {
    await page.locator(`.conversation-row[data-conversation-id="${c}"] button`).first().click();
    await page.locator('.workspace-title', { hasText: name }).waitFor();
  };
  const send = async (text) => {
    await page.locator('.chat-input textarea').fill(text);
    await page.locator('.chat-input textarea').press('Enter');
  };
  const replies = page.locator('.reply-message');

  await open(a, 'Alpha');
  await send('zq SLOW-A');
  await page.locator('.thinking-bubble').waitFor();
  await open(b, 'Beta');
  assert.equal(await page.locator('.thinking-bubble').count(), 0);
  await send('zq QUICK-B');
  await page.locator('.user-message', { hasText: 'zq QUICK-B' }).waitFor();

  // Back to A while both run: A is busy and its composer takes no second message.
  await open(a, 'Alpha');
  await page.locator('.user-message', { hasText: 'zq SLOW-A' }).waitFor();
  await page.locator('.thinking-bubble').waitFor();
  await page.locator('.chat-input textarea').fill('a second message');
  assert.equal(await page.locator('.send-button').isDisabled(), true);
  await screenshot(page, 'two-sends-a-busy');

  // B's send ends (its reply stored) while A is shown; A stays busy.
  await page.waitForFunction(
    async (key) => {
      const init = { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"kind":"send_chat_message"}' };
      const jobs = await (await fetch('/api/list_jobs', init)).json();
      return !jobs.some((job) => job.key === key);
    },
    `conversation:${b}`,
    { polling: 200, timeout: 60000 },
  );
  assert.equal(sql(`SELECT COUNT(*) FROM messages WHERE conversation_id = ${b} AND role = 'assistant'`), '2');
  await page.locator('.thinking-bubble').waitFor();
  assert.equal(await page.locator('.send-button').isDisabled(), true);

  // A's reply lands while A is shown: no re-opening, and its own run is the one selected.
  await release();
  await replies.filter({ hasText: 'Reply to A.' }).waitFor();
  await page.locator('.thinking-bubble').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.send-button').isDisabled(), false);
  const newest = sql(`SELECT id FROM execution_runs WHERE conversation_id = ${a} ORDER BY started_at DESC, id DESC LIMIT 1`);
  await page.locator(`.trace-run[data-run-id="${newest}"][aria-pressed="true"]`).waitFor();

  // B shows its reply, and nothing of A's send.
  await open(b, 'Beta');
  await replies.filter({ hasText: 'Reply to B.' }).waitFor();
  assert.equal(await page.locator('.thinking-bubble').count(), 0);
  assert.equal(await page.locator('.user-message', { hasText: 'zq SLOW-A' }).count(), 0);
  await page.context().close();
});
