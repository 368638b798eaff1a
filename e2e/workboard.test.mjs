// The workboard half of the Conversations page against the real program and the fake model
// server: work item cards and their statuses, "Run Now" with its running state and the run it
// records (also across a reload, a failed run and two runs started together), artifact previews through the file
// routes, the selection that travels with the next message, the session tabs and the work item
// made from an artifact in Handoff mode.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openSignedIn, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();

const rules = (list) => shared.fake.setRules(list);
const release = () => shared.fake.release();

function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db'), statement], { encoding: 'utf8' }).trim();
}

let next_conversation = 7100;

/** A fresh conversation (with one message, so the chat shows it) opened in a new page. */
async function openConversation(setup = () => '') {
  const id = next_conversation++;
  sql(
    `INSERT INTO conversations (id, title, updated_at) VALUES (${id}, 'Board ${id}', '2999-12-31 00:00:00');` +
      `INSERT INTO messages (id, conversation_id, role, content) VALUES (${id}0, ${id}, 'assistant', 'ready');` +
      setup(id),
  );
  const opened = await openSignedIn(shared.browser, shared.app);
  const { page } = opened;
  await page.setViewportSize({ width: 1600, height: 1100 });
  await page.locator('[data-page="Conversations"]').waitFor({ timeout: 60000 });
  await page.locator(`.conversation-row[data-conversation-id="${id}"] button`).first().click();
  await page.locator('.workboard-panel').waitFor();
  return { id, page };
}

const item = (conv, id, title, prompt, extra = '') =>
  `INSERT INTO work_items (id, conversation_id, title, brief, status, surface_kind, prompt, updated_at${extra ? ', ' + extra.split('=')[0] : ''}) ` +
  `VALUES (${id}, ${conv}, '${title}', 'Brief of ${title}', 'queued', 'summary', '${prompt}', '2020-01-0${id % 9 + 1} 00:00:00'${extra ? ', ' + extra.split('=')[1] : ''});`;

const card = (page, id) => page.locator(`.work-item-card[data-work-item="${id}"]`);

test('a work item marked Done sorts first with its badge; Run Now moves it to in progress, then done with its run', async () => {
  await rules([
    { path: '/api/chat', content: 'The report is written.', hold: true, times: 1 },
    { path: '/api/chat', content: 'The report is written.' },
  ]);
  const { id: conv, page } = await openConversation((c) => item(c, 71001, 'First', 'write the report') + item(c, 71002, 'Second', 'other'));
  await card(page, 71001).waitFor();
  assert.equal(await page.locator('.work-item-card').count(), 2);

  await card(page, 71002).locator('[data-set-status="done"]').click();
  await page.locator('.work-item-card').first().locator('.work-item-status[data-status="done"]').waitFor();
  assert.equal(await page.locator('.work-item-card').first().getAttribute('data-work-item'), '71002');
  assert.equal(await page.locator('.work-item-card').first().locator('.work-item-status').textContent(), 'Done');
  assert.equal(await page.locator('.work-item-card').first().locator('.work-item-status').getAttribute('data-tone'), 'emerald');

  await card(page, 71001).getByRole('button', { name: 'Run Now' }).click();
  await card(page, 71001).locator('.work-item-status[data-status="in_progress"]').waitFor();
  assert.equal(await card(page, 71001).locator('.work-item-status').textContent(), 'In Progress');
  const running = card(page, 71001).getByRole('button', { name: 'Running' });
  await running.waitFor();
  assert.equal(await running.isDisabled(), true);
  // The run opened the item's session and stored the request with its context block.
  await page.locator('.session-tab[data-session="work-item:71001"][data-active="true"]').waitFor();
  await page.locator('.user-message', { hasText: 'write the report' }).waitFor();
  await screenshot(page, 'workboard-running');
  await release();

  await card(page, 71001).locator('.work-item-status[data-status="done"]').waitFor({ timeout: 30000 });
  await card(page, 71001).getByRole('button', { name: 'Run Now' }).waitFor();
  const run = sql(`SELECT id FROM execution_runs WHERE conversation_id = ${conv}`);
  const latest = card(page, 71001).locator('.latest-run');
  await latest.waitFor();
  assert.match(await latest.textContent(), /^Latest RunCompletedThe report is written\./);
  assert.match(await latest.textContent(), new RegExp(`Run #${run}`));
  const stored = sql(`SELECT content FROM messages WHERE conversation_id = ${conv} AND role = 'user'`);
  assert.match(stored, /^write the report\n\nWORK_ITEM_CONTEXT:\n\[\[WORK_ITEM_REF:\{"id":71001/);
  assert.match(sql(`SELECT metadata_json FROM work_items WHERE id = 71001`),
    new RegExp(`^\\{"latest_run_id":${run},"latest_run_status":"completed","latest_artifact_ids":\\[\\],"latest_response_excerpt":"The report is written\\.[^"]*","last_executed_at":"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d`));
  await screenshot(page, 'workboard-done');
  await page.context().close();
});

test('a reload while Run Now runs opens the item\'s conversation with its card running; the reply lands after', async () => {
  await rules([
    { path: '/api/chat', contains: 'survive a reload', content: 'Still here.', hold: true, times: 1 },
    { path: '/api/chat', contains: 'survive a reload', content: 'Still here.' },
  ]);
  const { id: conv, page } = await openConversation((c) => item(c, 71501, 'Reloaded', 'survive a reload'));
  await card(page, 71501).getByRole('button', { name: 'Run Now' }).click();
  await card(page, 71501).getByRole('button', { name: 'Running' }).waitFor();
  await page.reload();
  await page.locator('.workspace-title', { hasText: `Board ${conv}` }).waitFor({ timeout: 30000 });
  assert.equal(await page.locator('.conversation-row[aria-current="true"]').getAttribute('data-conversation-id'), String(conv));
  const running = card(page, 71501).getByRole('button', { name: 'Running' });
  await running.waitFor();
  assert.equal(await running.isDisabled(), true);
  await card(page, 71501).locator('.work-item-status[data-status="in_progress"]').waitFor();
  await screenshot(page, 'workboard-reloaded-running');
  await release();
  await page.locator('.reply-message', { hasText: 'Still here.' }).waitFor({ timeout: 30000 });
  await card(page, 71501).locator('.work-item-status[data-status="done"]').waitFor({ timeout: 30000 });
  await card(page, 71501).getByRole('button', { name: 'Run Now' }).waitFor();
  await page.context().close();
});

test('a failing run leaves the item blocked; two runs started together each record their own run', async () => {
  // Requests carry the conversation's history, so the rule of the newest prompt comes first.
  await rules([
    { path: '/api/chat', contains: 'task beta', content: 'beta answer' },
    { path: '/api/chat', contains: 'task alpha', content: 'alpha answer', hold: true, times: 1 },
    { path: '/api/chat', contains: 'task alpha', content: 'alpha answer' },
    { path: '/api/chat', contains: 'break things', status: 500 },
  ]);
  const { id: conv, page } = await openConversation((c) =>
    item(c, 72001, 'Breaks', 'break things') + item(c, 72002, 'Alpha', 'task alpha') + item(c, 72003, 'Beta', 'task beta'));
  await card(page, 72001).getByRole('button', { name: 'Run Now' }).click();
  await card(page, 72001).locator('.work-item-status[data-status="blocked"]').waitFor({ timeout: 30000 });
  await card(page, 72001).locator('.latest-run', { hasText: 'Failed' }).waitFor();
  assert.match(sql('SELECT metadata_json FROM work_items WHERE id = 72001'), /"latest_run_status":"failed"/);

  // Alpha is held at the model while Beta runs and ends: Beta's run is the newer one.
  await card(page, 72002).getByRole('button', { name: 'Run Now' }).click();
  await card(page, 72002).getByRole('button', { name: 'Running' }).waitFor();
  await card(page, 72003).getByRole('button', { name: 'Run Now' }).click();
  await card(page, 72003).locator('.work-item-status[data-status="done"]').waitFor({ timeout: 30000 });
  await release();
  await card(page, 72002).locator('.work-item-status[data-status="done"]').waitFor({ timeout: 30000 });
  for (const [id, prompt] of [[72002, 'task alpha'], [72003, 'task beta']]) {
    const own = sql(`SELECT id FROM execution_runs WHERE conversation_id = ${conv} AND user_query LIKE '${prompt}%'`);
    assert.ok(own, prompt);
    assert.match(sql(`SELECT metadata_json FROM work_items WHERE id = ${id}`), new RegExp(`^\\{"latest_run_id":${own},`), prompt);
    await card(page, id).locator('.latest-run', { hasText: `Run #${own}` }).waitFor();
  }
  await page.context().close();
});

test('artifact previews, the selection in the next message, session tabs and a work item made in Handoff mode', async () => {
  await rules([{ path: '/api/chat', content: 'Seen both.' }]);
  const files = join(shared.app.dir, 'kelvarin_files');
  mkdirSync(files, { recursive: true });
  // A 1x1 PNG.
  writeFileSync(join(files, 'shot.png'), Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64'));
  const { id: conv, page } = await openConversation((c) =>
    `INSERT INTO artifacts (id, conversation_id, domain, kind, label, file_path, content_type, created_at) VALUES (73001, ${c}, 'desktop_control', 'image', 'Desktop shot', 'kelvarin_files/shot.png', 'image/png', '2026-03-01 10:00:00');` +
    `INSERT INTO artifacts (id, conversation_id, kind, label, file_path, created_at) VALUES (73002, ${c}, 'image', 'Lost shot', 'kelvarin_files/gone.png', '2026-03-01 09:00:00');` +
    `INSERT INTO artifacts (id, conversation_id, kind, label, content, created_at) VALUES (73003, ${c}, 'note', 'Notes', 'line one', '2026-03-01 08:00:00');` +
    item(c, 73010, 'Doomed', 'soon gone'));
  const art = (id) => page.locator(`.artifact-card[data-artifact="${id}"]`);
  await art(73001).locator('img.artifact-image').waitFor();
  await page.waitForFunction(() => document.querySelector('.artifact-card[data-artifact="73001"] img')?.naturalWidth === 1);
  await art(73002).locator('.image-unavailable', { hasText: 'Image preview unavailable.' }).waitFor();
  assert.equal(await art(73002).locator('img').count(), 0);
  assert.equal(await art(73003).locator('.artifact-kind').textContent(), 'Note');

  // Select 73001, 73003, then 73001 again (removed) and once more (appended after 73003).
  for (const id of [73001, 73003, 73001, 73001]) await art(id).getByRole('button', { name: /Next Prompt/ }).click();
  assert.deepEqual(await page.locator('.workspace-artifact-card').evaluateAll((els) => els.map((e) => e.dataset.selectedArtifact)), ['73003', '73001']);
  assert.deepEqual(await page.locator('.suggested-move').allTextContents(),
    ['compareCompare Selected', 'auto_awesomeSynthesize Report', 'account_treePlan Next Step']);
  await screenshot(page, 'workboard-selection');
  await page.locator('.chat-input textarea').fill('compare these');
  await page.locator('.chat-input textarea').press('Enter');
  await page.locator('.reply-message', { hasText: 'Seen both.' }).waitFor({ timeout: 30000 });
  const sent = sql(`SELECT content FROM messages WHERE conversation_id = ${conv} AND role = 'user' ORDER BY created_at DESC, id DESC LIMIT 1`);
  assert.match(sent, /^compare these\n\nARTIFACT_CONTEXT:\n\[\[ARTIFACT_REF:\{"id":73003[^\n]*\n\[\[ARTIFACT_REF:\{"id":73001/);

  // A work item and an artifact make two tabs; closing the active one activates the first left.
  await card(page, 73010).getByRole('button', { name: 'Open Session' }).click();
  await art(73001).getByRole('button', { name: 'Open Session' }).click();
  await page.locator('.session-count', { hasText: '2 open' }).waitFor();
  assert.equal(await page.locator('.session-tab[data-active="true"]').getAttribute('data-session'), 'artifact:73001');
  await page.locator('.artifact-workbench img.artifact-image').waitFor();
  await page.locator('.session-tab[data-session="artifact:73001"] .session-close').click();
  await page.locator('.session-count', { hasText: '1 open' }).waitFor();
  assert.equal(await page.locator('.session-tab[data-active="true"]').getAttribute('data-session'), 'work-item:73010');
  await page.locator('.work-item-session', { hasText: 'soon gone' }).waitFor();

  // A work item deleted by another process: its open session says so once the page reads the
  // list again, as it does when the user comes back to the window.
  sql('DELETE FROM work_items WHERE id = 73010');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.locator('.session-unavailable', { hasText: 'This work item is no longer available in the current conversation state.' }).waitFor({ timeout: 10000 });
  assert.equal(await page.locator('.session-tab[data-session="work-item:73010"]').textContent(), 'Work Item 73010close');

  // Handoff mode on the screenshot: the stored row and its opened tab.
  await art(73001).getByRole('button', { name: 'Session Open' }).click();
  await page.locator('.artifact-workbench').waitFor();
  await page.locator('.artifact-workbench [data-mode="handoff"]').click();
  await page.locator('.artifact-workbench .task-surface', { hasText: 'Handoff Surface' }).waitFor();
  await screenshot(page, 'workboard-workbench');
  // A status pill is one line, however narrow its column (it once stacked its letters).
  const pills = await page.locator('.trace-run [data-status], .trace-selected-run [data-status]').evaluateAll((els) =>
    els.map((el) => ({ text: el.textContent, height: el.getBoundingClientRect().height })),
  );
  assert.ok(pills.length >= 2, JSON.stringify(pills));
  for (const pill of pills) assert.ok(pill.height < 32, JSON.stringify(pill));
  await page.locator('.artifact-workbench .create-work-item').click();
  const made = page.locator('.work-item-card', { hasText: 'Handoff: Desktop shot' });
  await made.waitFor();
  const id = await made.getAttribute('data-work-item');
  assert.equal(
    sql(`SELECT conversation_id || '|' || title || '|' || brief || '|' || status || '|' || surface_kind || '|' || assigned_domain || '|' || prompt || '|' || source_artifact_ids_json || '|' || ifnull(metadata_json, 'NULL') FROM work_items WHERE id = ${id}`),
    `${conv}|Handoff: Desktop shot|Package this artifact into a reusable handoff for the next agent, workflow, or human reviewer.|queued|handoff|desktop_control|Turn the selected artifact into a clean handoff with context, key details, and the recommended next action.|[]|NULL`,
  );
  await page.locator(`.session-tab[data-session="work-item:${id}"][data-active="true"]`).waitFor();
  await screenshot(page, 'workboard-handoff');
  await page.context().close();
});
