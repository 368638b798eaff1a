// The Planners workshop on the real program: create with instructions and code, filter, edit in
// the details view ("draft", then "synced" and the row changed), a second planner for a domain
// is flagged, and delete removes the row.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callApi, openApp, openedProblems, screenshot, sharedProgram } from './harness.mjs';


const shared = sharedProgram();

async function plannerRow(page, name) {
  const list = await callApi(page, 'list_planners');
  assert.equal(list.status, 200);
  return list.body.find((p) => p.name === name);
}

test('create, edit and delete a planner', async () => {
  const { page, record } = await openApp(shared, '/planners');
  await page.getByRole('button', { name: /Initialize Planner/ }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByPlaceholder('e.g. Research Orchestrator').fill('E2E Planner');
  await dialog.getByPlaceholder('Describe the high-level goal of this planner...').fill('Plans web research');
  await dialog.getByPlaceholder('e.g. general_research').fill('web_research');
  await dialog.getByRole('tab', { name: /Strategy/ }).click();
  await dialog.getByPlaceholder('Define the core planning logic and strategy guidelines...').fill('Search, then read, then summarise.');
  await dialog.getByRole('tab', { name: /Workflow/ }).click();
  await dialog.getByPlaceholder('// Custom workflow orchestration logic...').fill('fn plan() {\n  if web { search() }\n}');
  await screenshot(page, 'planners-create-dialog');
  await dialog.getByRole('button', { name: /Initialize Planner/ }).click();
  await dialog.waitFor({ state: 'detached' });
  const created = await plannerRow(page, 'E2E Planner');
  assert.equal(created.instructions, 'Search, then read, then summarise.');
  assert.equal(created.code, 'fn plan() {\n  if web { search() }\n}');
  assert.equal(created.domain, 'web_research');

  // A second planner for the same domain is flagged.
  const twin = await callApi(page, 'create_planner', { planner: { name: 'E2E Twin', domain: 'web_research', description: null, instructions: null, model: null, version: null, code: null } });
  assert.equal(twin.status, 200);
  await page.reload();
  await page.locator('[data-domain-clash]').waitFor();
  assert.match(await page.locator('[data-domain-clash]').textContent(), /"web_research"/);
  await page.getByPlaceholder('Filter planners...').fill('E2E TWIN');
  await page.waitForFunction(() => document.querySelectorAll('[data-card]').length === 1);
  await page.getByPlaceholder('Filter planners...').fill('');
  await screenshot(page, 'planners-grid');

  // Details: the identity edit keeps the unsaved strategy text; save stores both.
  await page.locator('[data-card="E2E Planner"]').click();
  await page.getByLabel('System Strategy Instructions').fill('Search, read, compare, summarise.');
  await page.getByLabel('Name', { exact: true }).fill('E2E Planner 2');
  assert.equal(await page.getByLabel('System Strategy Instructions').inputValue(), 'Search, read, compare, summarise.');
  await page.locator('[data-save-state="draft"]').first().waitFor();
  await page.getByText('Planner Identity').scrollIntoViewIfNeeded();
  await screenshot(page, 'planners-details');
  await page.getByRole('button', { name: /Save & Deploy Planner/ }).click();
  await page.locator('[data-save-state="synced"]').first().waitFor();
  const edited = await plannerRow(page, 'E2E Planner 2');
  assert.equal(edited.instructions, 'Search, read, compare, summarise.');
  await page.locator('[data-page]').getByRole('button', { name: 'Close', exact: true }).click();

  const card = page.locator('[data-card="E2E Twin"]');
  await card.hover();
  await card.getByRole('button', { name: 'Delete Planner' }).click();
  await card.waitFor({ state: 'detached' });
  assert.equal(await plannerRow(page, 'E2E Twin'), undefined);
  await page.locator('[data-domain-clash]').waitFor({ state: 'detached' });

  assert.deepEqual(openedProblems(record), []);
  await page.context().close();
});
