// The composer and the chat as a user meets them, on the real program with the fake model server:
// a draft per conversation that survives switching and another page; Home and End reaching the
// ends of a long chat in one press; a message over 1 MB refused beside the composer with its text
// kept; one banner and the text kept when the program is down; Enter inside an input method's
// composition; each reply line in its own direction with code left to right; a conversation
// deleted in another tab while its reply is awaited; the header's chips with the inspector open.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { callApi, launchBrowser, openApp, openPage, problems, screenshot, sharedProgram, startKelvarin } from './harness.mjs';

const shared = sharedProgram();
const rules = (list) => shared.fake.setRules(list);
const TITLE = { path: '/api/chat', contains: 'conversation title', content: 'A Title' };

function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db')], { input: statement, encoding: 'utf8' }).trim();
}

const quote = (text) => `'${text.replaceAll("'", "''")}'`;

/** Conversation `c` titled `title` holding `texts`, user and assistant in turn. */
function storeConversation(c, title, texts) {
  const rows = texts.map(
    (text, i) =>
      `(${c}${String(i).padStart(5, '0')}, ${c}, '${i % 2 ? 'assistant' : 'user'}', ${quote(text)}, datetime('2999-01-01', '+${i} seconds'))`,
  );
  sql(
    `INSERT INTO conversations (id, title, updated_at) VALUES (${c}, ${quote(title)}, '2999-12-31 00:00:00');` +
      (rows.length ? `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES ${rows.join(',')};` : ''),
  );
}

const row = (page, c) => page.locator(`.conversation-row[data-conversation-id="${c}"] button`).first();
const composer = (page) => page.locator('.chat-input textarea');
const banners = (page) => page.locator('.pointer-events-none.fixed [role="alert"]');

async function openConversation(page, c) {
  await row(page, c).click();
  await page.locator('#chat-scroll-container').waitFor();
}

test('each conversation keeps its own draft, through switching and another page, and Enter sends only there', async () => {
  const [a, b] = [9101, 9102];
  storeConversation(a, 'Draft A', ['Question A', 'Answer A']);
  storeConversation(b, 'Draft B', ['Question B', 'Answer B']);
  await rules([{ path: '/api/chat', content: 'Reply to B.' }]);
  const { page, context, record } = await openApp(shared);
  for (const [width, height] of [[1200, 800], [1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    // A reload cuts what the page is still reading; the user reloads a page that has settled.
    await page.waitForLoadState('networkidle');
    await page.reload();
    await openConversation(page, a);
    await page.locator('.reply-message', { hasText: 'Answer A' }).waitFor();
    await composer(page).fill(`for A at ${width}`);
    await openConversation(page, b);
    await page.locator('.reply-message', { hasText: 'Answer B' }).waitFor();
    assert.equal(await composer(page).inputValue(), '', 'A\'s draft followed into B');
    await composer(page).fill(`for B at ${width}`);
    await openConversation(page, a);
    await page.locator('.reply-message', { hasText: 'Answer A' }).waitFor();
    assert.equal(await composer(page).inputValue(), `for A at ${width}`);
    await screenshot(page, `draft-a-${width}x${height}`);

    // Another page and back: both drafts are where they were left.
    await page.getByRole('link', { name: 'Settings' }).click();
    await page.locator('[data-page="Settings"]').waitFor();
    await page.getByRole('link', { name: 'Chat' }).click();
    await page.locator('.reply-message', { hasText: 'Answer A' }).waitFor();
    assert.equal(await composer(page).inputValue(), `for A at ${width}`);
    await openConversation(page, b);
    await page.locator('.reply-message', { hasText: 'Answer B' }).waitFor();
    assert.equal(await composer(page).inputValue(), `for B at ${width}`);

    // Enter in B sends B's text into B; A still holds its own.
    await composer(page).press('Enter');
    await page.locator('.reply-message', { hasText: 'Reply to B.' }).last().waitFor();
    assert.equal(await composer(page).inputValue(), '');
    const texts = (c) => sql(`SELECT content FROM messages WHERE conversation_id = ${c} AND role = 'user' ORDER BY id`).split('\n');
    assert.ok(texts(b).includes(`for B at ${width}`));
    assert.ok(!texts(a).some((t) => t.startsWith('for ')), 'a draft was sent into A');
    await openConversation(page, a);
    await page.locator('.reply-message', { hasText: 'Answer A' }).waitFor();
    assert.equal(await composer(page).inputValue(), `for A at ${width}`);
    await composer(page).fill('');
  }
  assert.deepEqual(problems(record), []);
  await context.close();
});

test('Home and End reach the first and the last of 2,000 messages in one press', async () => {
  const c = 9201;
  storeConversation(
    c,
    'Long chat',
    Array.from({ length: 2000 }, (_, i) => (i % 2 ? `Reply number ${i}\n${'with a second line '.repeat(i % 7)}` : `Message number ${i}`)),
  );
  const { page, context } = await openApp(shared);
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await page.reload();
    await openConversation(page, c);
    const last = page.locator('.message', { hasText: 'Reply number 1999' });
    await last.waitFor();
    // The reader clicks into the chat, then presses the keys.
    await last.click();
    await page.keyboard.press('Home');
    const first = page.locator('.user-message p', { hasText: /^Message number 0$/ });
    await page.waitForFunction(() => document.querySelector('#chat-scroll-container').scrollTop === 0);
    await first.waitFor();
    assert.ok(await first.isVisible());
    await screenshot(page, `chat-home-${width}x${height}`);
    await page.keyboard.press('End');
    await page.waitForFunction(() => {
      const el = document.querySelector('#chat-scroll-container');
      return el.scrollTop > 0 && el.scrollHeight - el.scrollTop - el.clientHeight <= 1;
    });
    await last.waitFor();
    assert.ok(await last.isVisible());
    await screenshot(page, `chat-end-${width}x${height}`);
    // In the composer the keys stay the text's own.
    await composer(page).fill('one line');
    await composer(page).press('Home');
    assert.equal(await composer(page).evaluate((el) => el.selectionStart), 0);
    const bottom = await page.locator('#chat-scroll-container').evaluate((el) => el.scrollTop);
    assert.ok(bottom > 0, 'Home in the composer scrolled the chat');
    await composer(page).fill('');
  }
  await context.close();
});

test('a message over 1 MB is refused beside the composer with its text kept, and nothing is sent', async () => {
  const c = 9301;
  storeConversation(c, 'Too long', ['Hello', 'Hi']);
  const { page, context, record } = await openApp(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.reload();
  await openConversation(page, c);
  await page.locator('.reply-message', { hasText: 'Hi' }).waitFor();
  const text = 'long text '.repeat(110_000);
  const refusal = page.locator('.composer-refusal');
  for (const [width, height] of [[1200, 800], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    await composer(page).fill(text);
    await composer(page).press('Enter');
    await refusal.waitFor();
    assert.equal(
      await refusal.textContent(),
      'This message is too long to send: it holds 1.1 MB of text, and a message can hold at most 1 MB.',
    );
    assert.equal((await composer(page).inputValue()).length, text.length);
    assert.equal(await banners(page).count(), 0);
    const [box, status] = [await refusal.boundingBox(), await page.locator('.composer-status').boundingBox()];
    assert.ok(box.y + box.height <= status.y && status.y + status.height <= height, `the refusal or the status is cut at ${width}x${height}`);
    await screenshot(page, `send-too-long-${width}x${height}`);
  }
  assert.ok(!record.requests.some((url) => url.endsWith('/api/send_chat_message')), 'the message was sent');
  assert.equal(sql(`SELECT count(*) FROM messages WHERE conversation_id = ${c}`), '2');
  // Shortened, it goes, and the refusal is gone.
  await rules([{ path: '/api/chat', content: 'Short reply.' }]);
  await composer(page).fill('A shorter question');
  assert.equal(await refusal.count(), 0);
  await composer(page).press('Enter');
  await page.locator('.reply-message', { hasText: 'Short reply.' }).waitFor();
  await context.close();
});

test('a send while the program is down keeps its text and says why beside the composer; the reads that fail are one banner', async () => {
  const app = await startKelvarin({ modelUrl: shared.fake.url });
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(app.entryUrl);
    await page.locator('[data-page="Conversations"]').waitFor({ timeout: 60000 });
    for (const title of ['First', 'Second']) await callApi(page, 'create_conversation', { title });
    await page.reload();
    const rows = page.locator('.conversation-row button');
    await rows.nth(1).waitFor();
    await rows.nth(0).click();
    await page.locator('.empty-conversation').waitFor();
    await app.stop();
    await composer(page).fill('Are you there?');
    await composer(page).press('Enter');
    const words = 'The program did not answer. Check that it is still running, then try again.';
    await page.locator('.composer-refusal', { hasText: words }).waitFor();
    assert.equal(await composer(page).inputValue(), 'Are you there?');
    await screenshot(page, 'send-program-down-1280x800');
    // Another conversation: each of its reads fails the same way, and that is one banner, counted.
    await rows.nth(1).click();
    await banners(page).filter({ hasText: '×' }).waitFor();
    const shown = await banners(page).allTextContents();
    assert.equal(shown.length, 1, JSON.stringify(shown));
    assert.match(shown[0], new RegExp(`^error_outline${words.replaceAll('.', '\\.')}×[2-9]close$`));
    assert.equal(await banners(page).locator('p').first().textContent(), words);
    await screenshot(page, 'reads-program-down-1280x800');
    // Back in the first, its text is still there to send later.
    await rows.nth(0).click();
    await page.waitForFunction(() => document.querySelector('.chat-input textarea').value === 'Are you there?');
  } finally {
    await browser.close();
    await app.stop();
  }
});

test('Enter inside an input method composition sends nothing; after it, Enter sends', async () => {
  const c = 9401;
  storeConversation(c, 'Composition', ['Hello', 'Hi']);
  await rules([{ path: '/api/chat', content: 'こんにちは。' }]);
  const { page, context } = await openApp(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.reload();
  await openConversation(page, c);
  await page.locator('.reply-message', { hasText: 'Hi' }).waitFor();
  await composer(page).click();
  const cdp = await context.newCDPSession(page);
  // What an input method sends: a composition, Enter to choose its text, then the committed text.
  await cdp.send('Input.imeSetComposition', { text: 'にほん', selectionStart: 3, selectionEnd: 3 });
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await cdp.send('Input.insertText', { text: '日本' });
  assert.equal(await composer(page).inputValue(), '日本');
  assert.equal(sql(`SELECT count(*) FROM messages WHERE conversation_id = ${c}`), '2');
  await screenshot(page, 'composition-1280x800');
  await composer(page).press('Enter');
  await page.locator('.reply-message', { hasText: 'こんにちは。' }).waitFor();
  assert.equal(sql(`SELECT content FROM messages WHERE conversation_id = ${c} AND role = 'user' ORDER BY id DESC LIMIT 1`), '日本');
  await context.close();
});

test('each line of a reply takes its own direction, and code is left to right', async () => {
  const c = 9501;
  const reply = 'مرحبا، هذا هو الرمز:\nThis line is in English.\n```js\nconst total = sum(values); // مجموع\n```\nوهذا سطر أخير.';
  storeConversation(c, 'Directions', ['Show me', reply]);
  const { page, context } = await openApp(shared);
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await page.reload();
    await openConversation(page, c);
    const text = page.locator('.reply-message .reply-text');
    await text.waitFor();
    // Where each line's letters lie in the text's box: an Arabic line ends at its right edge, an
    // English one starts at its left; the code block is left to right.
    const placed = await text.evaluate((el, lines) => {
      const box = el.querySelector('.markdown-text').getBoundingClientRect();
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const out = {};
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const line of lines) {
          const at = node.data.indexOf(line);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + line.length);
          const r = range.getBoundingClientRect();
          out[line] = { left: Math.round(r.left - box.left), right: Math.round(box.right - r.right) };
        }
      }
      return { out, code: getComputedStyle(el.querySelector('pre')).direction };
    }, ['مرحبا، هذا هو الرمز:', 'This line is in English.', 'وهذا سطر أخير.']);
    assert.equal(placed.code, 'ltr');
    for (const line of ['مرحبا، هذا هو الرمز:', 'وهذا سطر أخير.'])
      assert.ok(placed.out[line].right < 2 && placed.out[line].left > 20, `${line}: ${JSON.stringify(placed.out[line])}`);
    const english = placed.out['This line is in English.'];
    assert.ok(english.left < 2 && english.right > 20, JSON.stringify(english));
    // The text reads as written, with no line added or lost (the code block keeps its own breaks).
    assert.equal(
      await text.innerText(),
      'مرحبا، هذا هو الرمز:\nThis line is in English.\n\njs\nconst total = sum(values); // مجموع\n\n\nوهذا سطر أخير.',
    );
    await screenshot(page, `reply-directions-${width}x${height}`);
  }
  await context.close();
});

test('a conversation deleted in another tab while its reply is awaited is said at once and leaves the list', async () => {
  // A slow model: the reply is still awaited when the other tab deletes the conversation.
  await rules([TITLE, { path: '/api/chat', content: 'Too late.', delay_ms: 15000, times: 1 }, { path: '/api/chat', content: 'Too late.' }]);
  const { page, context } = await openApp(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.reload();
  const c = (await callApi(page, 'create_conversation', { title: 'Soon gone' })).body.conversation_id;
  await page.reload();
  await openConversation(page, c);
  await composer(page).fill('Will this be answered?');
  await composer(page).press('Enter');
  await page.locator('.thinking-bubble').waitFor();
  // Another tab deletes it while the model is still thinking.
  const other = await openApp(shared);
  assert.equal((await callApi(other.page, 'delete_conversation', { conversation_id: c })).status, 200);
  await other.context.close();
  const banner = banners(page).filter({ hasText: 'This conversation was deleted in another window.' });
  await banner.waitFor({ timeout: 10000 });
  await row(page, c).waitFor({ state: 'detached' });
  // Said once, and the page has let go of it: the new conversation's composer is open.
  assert.equal(await banner.textContent(), 'error_outlineThis conversation was deleted in another window.close');
  await page.locator('.workspace-title', { hasText: 'New Conversation' }).waitFor();
  await screenshot(page, 'conversation-deleted-elsewhere-1280x800');
  await context.close();
});

test('with the artifact inspector open, the header shows its chips whole at 1280x800 and 1366x768', async () => {
  const c = 9701;
  storeConversation(c, 'A conversation about the quarterly ledger and its many notes', ['Summarise the notes', 'Done.']);
  sql(
    `INSERT INTO execution_runs (id, conversation_id, user_query, status, started_at, finished_at) VALUES (${c}5, ${c}, 'Summarise the notes', 'completed', '2999-01-01 00:01:00', '2999-01-01 00:01:05');` +
      `INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, message, details, created_at) VALUES (${c}51, ${c}5, 1, 'orchestration_decision', 'completed', 'web', 'Orchestrator chose single_domain.', ${quote('{"route":"single_domain","domain":"web","personality_mode":"analyst","reason":"notes"}')}, '2999-01-01 00:01:01');` +
      `INSERT INTO artifacts (id, conversation_id, kind, label, content, created_at) VALUES (${c}7, ${c}, 'note', 'Notes', ${quote('Quarter notes.\n'.repeat(20))}, '2999-01-01 00:00:00');`,
  );
  const { page, context } = await openApp(shared);
  for (const [width, height] of [[1280, 800], [1366, 768]]) {
    await page.setViewportSize({ width, height });
    await page.reload();
    await openConversation(page, c);
    await page.locator(`[data-artifact="${c}7"]`).getByRole('button', { name: 'Open Session' }).click();
    await page.locator('.session-deck').getByText('Artifact Inspector').waitFor();
    const chips = page.locator('.workspace-chips > *');
    await chips.nth(2).waitFor();
    const header = await page.locator('.workspace-header').evaluate((el) => ({
      bottom: el.getBoundingClientRect().bottom,
      scrolls: el.scrollHeight > el.clientHeight,
    }));
    assert.equal(header.scrolls, false, `the header scrolls at ${width}x${height}`);
    for (const box of await chips.evaluateAll((list) => list.map((el) => el.getBoundingClientRect().bottom)))
      assert.ok(box <= header.bottom, `a chip is cut at ${width}x${height}`);
    // The composer stays whole on screen.
    const composerBox = await page.locator('.composer-box').boundingBox();
    assert.ok(composerBox.y + composerBox.height <= height, `the composer is cut at ${width}x${height}`);
    await screenshot(page, `header-with-inspector-${width}x${height}`);
  }
  await context.close();
});
