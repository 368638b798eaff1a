// The pages at the sizes a new user's screen gives: 1200x800 (one column) and 1280x800 (two
// columns). With an artifact and a work item chosen the composer and a third of the chat stay on
// screen; a 300-character word stays inside its column; the engine's callout never shows as raw
// markup; the workshop grids show their seeded cards' names whole; each workshop asks before
// unsaved edits go; a refused save says why inside the dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { editorText, openApp, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();
const SIZES = [
  { width: 1200, height: 800 },
  { width: 1280, height: 800 },
];
const LONG_WORD = 'https://example.com/' + 'a'.repeat(280);
const CALLOUT = '> [!WARNING]\n> **Unverified**: The results above could not be fully grounded with current evidence.';

function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db'), statement], { encoding: 'utf8' }).trim();
}
const quote = (text) => `'${text.replaceAll("'", "''")}'`;

let nextConversation = 8810;

/** A conversation whose every surface holds the long word and the engine's callout. */
function seedConversation() {
  const c = nextConversation++;
  const files = join(shared.app.dir, 'kelvarin_files');
  mkdirSync(files, { recursive: true });
  writeFileSync(join(files, 'wide.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64'));
  const meta = JSON.stringify({ latest_run_id: c * 10 + 5, latest_run_status: 'completed', latest_response_excerpt: `Checked.\n\n${CALLOUT}` });
  sql(
    `INSERT INTO conversations (id, title, updated_at) VALUES (${c}, 'Edges ${c}', '2999-12-31 00:00:00');` +
      `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${c}1, ${c}, 'user', ${quote(`open ${LONG_WORD} please`)}, '2999-12-31 00:00:00');` +
      `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${c}2, ${c}, 'assistant', ${quote(`Opened ${LONG_WORD}\n\n${CALLOUT}`)}, '2999-12-31 00:00:01');` +
      `INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, started_at, finished_at) VALUES (${c}5, ${c}, 'q', 'completed', ${quote(`Opened.\n\n${CALLOUT}`)}, '2999-12-31 00:00:00', '2999-12-31 00:00:01');` +
      `INSERT INTO artifacts (id, conversation_id, kind, label, file_path, content_type, created_at) VALUES (${c}6, ${c}, 'image', ${quote(LONG_WORD)}, 'kelvarin_files/wide.png', 'image/png', '2026-03-01 10:00:00');` +
      `INSERT INTO artifacts (id, conversation_id, kind, label, content, created_at) VALUES (${c}7, ${c}, 'note', 'Notes', ${quote(LONG_WORD)}, '2026-03-01 09:00:00');` +
      `INSERT INTO work_items (id, conversation_id, title, brief, status, surface_kind, prompt, metadata_json, updated_at) VALUES (${c}8, ${c}, ${quote(`Check ${LONG_WORD}`)}, ${quote(LONG_WORD)}, 'queued', 'summary', ${quote(LONG_WORD)}, ${quote(meta)}, '2026-03-01 10:00:00');`,
  );
  return c;
}

/** Elements of the page that reach past the column (chat or side) they sit in. */
async function overflowing(page) {
  return page.evaluate(() => {
    const columns = [document.getElementById('chat-scroll-container').parentElement, document.querySelector('.workspace-side')];
    const clipped = (el, column) => {
      for (let p = el.parentElement; p && p !== column; p = p.parentElement) {
        const x = getComputedStyle(p).overflowX;
        if (x !== 'visible') return true;
      }
      return false;
    };
    const out = [];
    for (const column of columns) {
      const box = column.getBoundingClientRect();
      for (const el of column.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || clipped(el, column)) continue;
        if (r.left < box.left - 1 || r.right > box.right + 1) out.push(`${el.tagName}.${el.className} ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)}`);
      }
    }
    return out;
  });
}

for (const size of SIZES) {
  test(`conversations at ${size.width}x${size.height}: context chosen, long words, the callout as a notice`, async () => {
    const conv = seedConversation();
    const { page } = await openApp(shared);
    await page.setViewportSize(size);
    await page.locator(`.conversation-row[data-conversation-id="${conv}"] button`).first().click();
    await page.locator('.reply-message').waitFor();
    const twoColumns = size.width >= 1280;
    // Two columns put the right column beside the chat, one column below it.
    await page.waitForFunction((two) => (document.querySelector('.workspace-side').getBoundingClientRect().top < 200) === two, twoColumns, { timeout: 10000 });

    await page.locator(`.artifact-card[data-artifact="${conv}6"]`).getByRole('button', { name: /Next Prompt/ }).click();
    await page.locator(`.artifact-card[data-artifact="${conv}7"]`).getByRole('button', { name: /Next Prompt/ }).click();
    await page.locator(`.work-item-card[data-work-item="${conv}8"]`).getByRole('button', { name: 'Use in Composer' }).click();
    const openSession = page.locator(`.work-item-card[data-work-item="${conv}8"]`).getByRole('button', { name: 'Open Session' });
    if ((await openSession.count()) > 0) await openSession.click();
    await page.locator('.work-item-banner').waitFor();
    await page.locator('.session-deck').waitFor();
    // The user may have scrolled the side column into view below the chat; start at the top.
    await page.locator('.workspace-main').evaluate((el) => el.scrollTo(0, 0));

    const boxes = await page.evaluate(() => {
      const r = (el) => el.getBoundingClientRect().toJSON();
      const chat = document.getElementById('chat-scroll-container');
      return { chat: r(chat), column: r(chat.parentElement), textarea: r(document.querySelector('.chat-input textarea')), send: r(document.querySelector('.send-button')), viewport: innerHeight };
    });
    await screenshot(page, `edges-context-${size.width}x${size.height}`);
    for (const part of ['textarea', 'send']) {
      assert.ok(boxes[part].top >= 0 && boxes[part].bottom <= boxes.viewport, `${part} on screen: ${JSON.stringify(boxes)}`);
    }
    const visibleChat = Math.min(boxes.chat.bottom, boxes.viewport) - Math.max(boxes.chat.top, 0);
    assert.ok(visibleChat >= boxes.column.height / 3 - 1, `chat area ${visibleChat} px of a ${boxes.column.height} px column`);

    assert.deepEqual(await overflowing(page), []);
    const text = await page.evaluate(() => document.body.innerText);
    assert.ok(text.includes(LONG_WORD.slice(0, 40)) || text.includes('https://example.com/'), 'the long word is shown');
    assert.doesNotMatch(text, /\[!WARNING\]/);
    // The callout is a notice in the reply, the run's final response, the work item's latest run
    // and its open session.
    await page.locator('.reply-message .reply-notice', { hasText: 'Unverified' }).waitFor();
    await page.locator('.trace-text-block .reply-notice').first().waitFor();
    await page.locator('.latest-run .reply-notice').waitFor();
    await page.locator('.work-item-session .reply-notice').waitFor();
    // The start of a long word in the user's bubble can be reached: it lies inside the bubble.
    const bubble = await page.locator('.user-message p').evaluate((p) => {
      const b = p.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(p);
      const first = range.getClientRects()[0];
      return { left: b.left, right: b.right, firstLeft: first.left, scrollWidth: p.scrollWidth, clientWidth: p.clientWidth };
    });
    assert.ok(bubble.firstLeft >= bubble.left - 1 && bubble.scrollWidth <= bubble.clientWidth + 1, JSON.stringify(bubble));
    await page.context().close();
  });
}

/** The kit's question before unsaved edits go. */
async function expectPrompt(page, title) {
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor();
  return dialog;
}

/** A reload with unsaved edits gets the browser's own question; dismissing it keeps the page. */
async function reloadAsks(page) {
  // The page adds its listener in an effect after the edit's render: let that frame pass first.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const asked = page.waitForEvent('dialog', { timeout: 30000 });
  // Dismissing the question cancels the reload, which then never finishes: it is not waited for.
  page.reload().catch(() => {});
  const dialog = await asked;
  assert.equal(dialog.type(), 'beforeunload');
  await dialog.dismiss();
}

// A card's name, domain and model are cut with an ellipsis when they do not fit: the seeded ones
// must fit, at 1366 too.
for (const size of [...SIZES, { width: 1366, height: 768 }]) {
  test(`workshop grids at ${size.width}x${size.height}: the seeded cards show their names, domains and models whole`, async () => {
    const { page } = await openApp(shared, '/supervisors');
    await page.setViewportSize(size);
    for (const [path, title] of [['/supervisors', 'Supervisors'], ['/planners', 'Planners']]) {
      if (path !== '/supervisors') await page.locator(`nav a[title="${title}"]`).click();
      await page.locator(`[data-page="${title}Workshop"] [data-card]`).first().waitFor();
      const cut = await page.locator('[data-card]').evaluateAll((cards) =>
        cards.flatMap((card) =>
          [...card.querySelectorAll('h3, span.truncate')].filter((el) => el.scrollWidth > el.clientWidth).map((el) => `${card.dataset.card}: ${el.textContent}`),
        ),
      );
      assert.ok((await page.locator('[data-card]').count()) >= 5, path);
      assert.deepEqual(cut, [], `${path} at ${size.width}`);
      await screenshot(page, `edges-grid-${title.toLowerCase()}-${size.width}x${size.height}`);
    }
    await page.context().close();
  });
}

for (const size of SIZES) {
  test(`workshops at ${size.width}x${size.height}: unsaved edits ask before they go, a refused save says why in view`, async () => {
    const { page } = await openApp(shared, '/supervisors');
    await page.setViewportSize(size);

    // Supervisors: a second supervisor for "web" is refused in words, inside the dialog's view.
    await page.getByRole('button', { name: /Deploy New Node/ }).click();
    const create = page.getByRole('dialog');
    await create.getByPlaceholder('e.g. Research Orchestrator').fill('Second Web');
    await create.getByPlaceholder('e.g. web').fill('web');
    await create.getByRole('button', { name: /Deploy Node/ }).click();
    const alert = create.getByRole('alert');
    await alert.getByText("A supervisor for the domain 'web' already exists.").waitFor();
    const inside = await alert.evaluate((el) => {
      const box = el.getBoundingClientRect();
      let view = el.parentElement;
      while (view && getComputedStyle(view).overflowY !== 'auto') view = view.parentElement;
      const v = view.getBoundingClientRect();
      return box.top >= v.top - 1 && box.bottom <= v.bottom + 1 && box.bottom <= innerHeight;
    });
    assert.ok(inside, 'the error lies in the visible part of the dialog');
    await screenshot(page, `edges-supervisor-error-${size.width}x${size.height}`);
    await create.getByRole('button', { name: 'Cancel' }).click();

    // Supervisor details: Close asks; Keep editing keeps the text; the sidebar asks too.
    await page.locator('[data-card]').first().click();
    await page.getByLabel('Preamble', { exact: true }).fill('Edited and not deployed.');
    await page.locator('[data-page]').getByRole('button', { name: 'Close', exact: true }).click();
    let prompt = await expectPrompt(page, 'Discard unsaved changes?');
    await prompt.getByRole('button', { name: 'Keep editing' }).click();
    assert.equal(await editorText(page.getByLabel('Preamble', { exact: true })), 'Edited and not deployed.');
    await page.locator('nav a[title="Planners"]').click();
    prompt = await expectPrompt(page, 'Discard unsaved changes?');
    await prompt.getByRole('button', { name: 'Discard' }).click();
    await page.locator('[data-page="PlannersWorkshop"]').waitFor();

    // Planner details: Close asks; Discard closes.
    await page.locator('[data-card]').first().click();
    await page.getByLabel('System Strategy Instructions').fill('Not deployed.');
    await page.locator('[data-page]').getByRole('button', { name: 'Close', exact: true }).click();
    prompt = await expectPrompt(page, 'Discard unsaved changes?');
    await prompt.getByRole('button', { name: 'Discard' }).click();
    await page.getByLabel('System Strategy Instructions').waitFor({ state: 'detached' });

    // Agents: leaving through the sidebar asks; a reload asks.
    await page.locator('nav a[title="Agents"]').click();
    await page.getByLabel('Name', { exact: true }).click();
    await page.getByLabel('Name', { exact: true }).fill('Renamed, not saved');
    await page.locator('nav a[title="Tools"]').click();
    prompt = await expectPrompt(page, 'Discard unsaved changes?');
    await prompt.getByRole('button', { name: 'Keep editing' }).click();
    assert.equal(await page.locator('[data-page="AgentsWorkshop"]').count(), 1);
    await reloadAsks(page);
    assert.equal(await page.getByLabel('Name', { exact: true }).inputValue(), 'Renamed, not saved');
    await page.locator('nav a[title="Tools"]').click();
    prompt = await expectPrompt(page, 'Discard unsaved changes?');
    await prompt.getByRole('button', { name: 'Discard' }).click();

    // Tools: draft code asks before a reload and before leaving.
    await page.locator('[data-page="ToolsWorkshop"]').waitFor();
    await page.getByLabel('Tool code').waitFor();
    await page.getByLabel('Tool code').click();
    await page.getByLabel('Tool code').fill('import time\ntime.sleep(1.5)\nprint("slept")');
    await reloadAsks(page);
    await page.locator('nav a[title="Chat"]').click();
    prompt = await expectPrompt(page, 'Discard unsaved code?');
    await prompt.getByRole('button', { name: 'Keep editing' }).click();
    // The editor and the harness each have room: the code area and the test output are tall
    // enough to read, and the harness is not squeezed into a small scroll box.
    const room = await page.evaluate(() => {
      const code = document.querySelector('.code-editor-container').getBoundingClientRect();
      const out = document.querySelector('[aria-label="Test output"]');
      let p = out.parentElement;
      let box = null;
      for (; p && p !== document.body; p = p.parentElement) {
        const y = getComputedStyle(p).overflowY;
        if (y === 'auto' || y === 'scroll') {
          box = p.getBoundingClientRect().height;
          break;
        }
      }
      const name = document.querySelector('[aria-label="Tool Name"]').getBoundingClientRect();
      return { code: code.height, scrollBox: box, viewport: innerHeight, name: name.width };
    });
    assert.ok(room.code >= 300, JSON.stringify(room));
    // The toolbar must not squeeze the name to a few letters.
    assert.ok(room.name >= 240, JSON.stringify(room));
    assert.ok(room.scrollBox === null || room.scrollBox >= room.viewport * 0.5, `the harness scrolls with the page: ${JSON.stringify(room)}`);
    await screenshot(page, `edges-tools-${size.width}x${size.height}`);

    // A run started in full screen shows its result there, and no second run starts meanwhile.
    await page.getByRole('button', { name: 'Fullscreen editor' }).click();
    const full = page.getByTestId('tool-code-fullscreen');
    await full.getByRole('button', { name: 'Run Test' }).click();
    const busy = full.getByRole('button', { name: 'Testing...' });
    assert.equal(await busy.isDisabled(), true);
    assert.equal(await page.getByTestId('tool-editor').getByRole('button', { name: 'Testing...' }).first().isDisabled(), true);
    await full.getByTestId('fullscreen-test-output').getByText('slept').waitFor({ timeout: 30000 });
    await screenshot(page, `edges-tools-fullscreen-${size.width}x${size.height}`);
    await page.context().close();
  });
}
