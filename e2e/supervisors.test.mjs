// The Supervisors workshop on the real program: a supervisor deployed with every field of the
// dialog has them all in its row, the grid filters, the details view shows "draft" then "synced"
// and stores the edit, a refused save keeps the edit and shows why, agent links add and remove
// their supervisor_agents row, long code keeps its colouring under the caret, and an unreachable
// model server is said so.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callApi, launchBrowser, openApp, openedProblems, runSql, screenshot, sharedProgram, startKelvarin } from './harness.mjs';


const shared = sharedProgram({ fake: { models: ['fake-model:latest', 'other-model:7b'] } });
const AGENT = '9101';

async function supervisorRow(page, domain) {
  const list = await callApi(page, 'list_supervisors');
  assert.equal(list.status, 200);
  return list.body.find((s) => s.domain === domain);
}

test('deploy with every field, filter the grid, edit in the dialog', async () => {
  runSql(shared.app.dir, [["INSERT INTO agents (id, name, description, domain) VALUES (?, 'Fact Checker', 'checks', 'web')", [Number(AGENT)]]]);
  const { page, record } = await openApp(shared, '/supervisors');
  await page.getByRole('button', { name: /Deploy New Node/ }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByPlaceholder('e.g. Research Orchestrator').fill('Music Desk');
  await dialog.getByPlaceholder('e.g. Coordinates web-based data extraction').fill('Plays & <b>pauses</b>');
  await dialog.getByPlaceholder('e.g. web').fill('music');
  await dialog.getByLabel('Model').selectOption('other-model:7b');
  await dialog.getByPlaceholder('e.g. music, play, volume, pause (comma separated)').fill('play , pause');
  await dialog.locator('select').nth(1).selectOption(AGENT);
  const priority = dialog.locator('input[inputmode="numeric"]');
  await priority.fill('-');
  assert.equal(await priority.inputValue(), '-', 'a priority being typed is kept as typed');
  assert.equal(await dialog.getByRole('button', { name: /Deploy Node/ }).isDisabled(), true);
  await priority.fill('-12');
  await dialog.getByRole('switch', { name: 'Evidence Visualization' }).click();
  await dialog.locator('select').nth(2).selectOption('narrative');
  await dialog.getByRole('switch', { name: 'Direct Pipeline' }).click();
  await screenshot(page, 'supervisors-create-dialog');
  await dialog.getByRole('tab', { name: /Strategy/ }).click();
  await dialog.getByPlaceholder('Define the core reasoning strategy and constraints for this supervisor...').fill('Keep it short.');
  await dialog.getByRole('tab', { name: /Logic/ }).click();
  await dialog.getByPlaceholder('// Custom orchestration logic optional...').fill('fn route() -> u8 { 1 }');
  await dialog.getByRole('button', { name: /Deploy Node/ }).click();
  await dialog.waitFor({ state: 'detached' });

  const row = await supervisorRow(page, 'music');
  assert.deepEqual(
    {
      name: row.name, description: row.description, domain: row.domain, model: row.model, fast_path_keywords: row.fast_path_keywords,
      verification_agent_id: row.verification_agent_id, routing_priority: row.routing_priority, hide_evidence: row.hide_evidence,
      report_style: row.report_style, bypass_synthesizer: row.bypass_synthesizer, instructions: row.instructions, code: row.code,
    },
    {
      name: 'Music Desk', description: 'Plays & <b>pauses</b>', domain: 'music', model: 'other-model:7b', fast_path_keywords: 'play , pause',
      verification_agent_id: AGENT, routing_priority: -12, hide_evidence: true, report_style: 'narrative', bypass_synthesizer: true,
      instructions: 'Keep it short.', code: 'fn route() -> u8 { 1 }',
    },
  );
  // Names and descriptions are text, never markup.
  await page.getByText('Plays & <b>pauses</b>').waitFor();
  assert.equal(await page.locator('[data-page] b').count(), 0);

  for (const s of [{ name: 'Web Scout', domain: 'e2e_web' }, { name: 'Mail Room', domain: 'e2e_office' }]) {
    const created = await callApi(page, 'create_supervisor', {
      supervisor: { ...s, description: null, instructions: null, model: null, version: null, code: null, bypass_synthesizer: false,
        fast_path_keywords: null, verification_agent_id: null, routing_priority: 0, hide_evidence: false, report_style: null },
    });
    assert.equal(created.status, 200, JSON.stringify(created.body));
  }
  await page.reload();
  await page.locator('[data-card]').nth(2).waitFor();
  await screenshot(page, 'supervisors-grid');
  await page.getByPlaceholder('Filter nodes...').fill('E2E_OFF');
  await page.waitForFunction(() => document.querySelectorAll('[data-card]').length === 1);
  assert.deepEqual(await page.locator('[data-card]').evaluateAll((cards) => cards.map((c) => c.dataset.card)), ['Mail Room']);
  await page.getByPlaceholder('Filter nodes...').fill('nothing like it');
  await page.getByText('No supervisors found').waitFor();
  await page.getByPlaceholder('Filter nodes...').fill('');

  // An edit the database refuses (the domain of another supervisor) keeps the dialog and the edit.
  await page.locator('[data-card="Mail Room"]').hover();
  await page.locator('[data-card="Mail Room"]').getByRole('button', { name: 'Edit Infrastructure' }).click();
  await dialog.getByPlaceholder('e.g. web').fill('music');
  await dialog.getByRole('button', { name: /Sync Node/ }).click();
  await dialog.getByText("A supervisor for the domain 'music' already exists.").waitFor();
  assert.equal(await dialog.getByPlaceholder('e.g. web').inputValue(), 'music');
  assert.equal((await supervisorRow(page, 'e2e_office')).name, 'Mail Room');
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // The refused save above is the one expected failure.
  const unexpected = openedProblems(record).filter((p) => !/\/api\/update_supervisor 400$|status of 400/.test(p));
  assert.deepEqual(unexpected, []);
  await page.context().close();
});

test('details: draft, synced, stored; agent links; long code stays aligned', async () => {
  const { page, record } = await openApp(shared, '/supervisors');
  await page.locator('[data-card="Web Scout"]').click();
  const preamble = page.getByLabel('Preamble', { exact: true });
  await preamble.fill('Search first, then read.');
  await page.locator('[data-save-state="draft"]').first().waitFor();
  await page.getByText('Supervisor Identity').scrollIntoViewIfNeeded();
  await screenshot(page, 'supervisors-details');
  await page.getByRole('button', { name: /Save & Deploy Node/ }).click();
  await page.locator('[data-save-state="synced"]').first().waitFor();
  assert.equal((await supervisorRow(page, 'e2e_web')).instructions, 'Search first, then read.');

  // Agent links write supervisor_agents at once.
  await page.getByRole('tab', { name: /Agent Assignments/ }).click();
  const sid = (await supervisorRow(page, 'e2e_web')).id;
  const links = () => runSql(shared.app.dir, [['SELECT CAST(agent_id AS TEXT) FROM supervisor_agents WHERE supervisor_id = ?', [sid]]]).map((r) => r[0]);
  await page.getByRole('button', { name: 'Assign Fact Checker' }).click();
  await page.locator('[data-agent-tile="Fact Checker"][data-linked="true"]').waitFor();
  assert.deepEqual(links(), [AGENT]);
  await page.getByRole('button', { name: 'Unassign Fact Checker' }).click();
  await page.locator('[data-agent-tile="Fact Checker"][data-linked="false"]').waitFor();
  assert.deepEqual(links(), []);

  // 600 lines, one of them wide, scrolled to the end: the caret's line sits over its colours.
  await page.getByRole('tab', { name: /Orchestration Logic/ }).click();
  const code = Array.from({ length: 600 }, (_, i) => (i === 300 ? `let wide = "${'x'.repeat(400)}";` : `let line_${i} = ${i};`)).join('\n');
  const editor = page.getByLabel('Supervisor code');
  await editor.fill(code);
  await editor.press('Control+End');
  // The colours follow the text's scroll once the last line is drawn in them.
  await page.waitForFunction(() => {
    const ta = document.querySelector('[data-code-editor] .code-editor-textarea');
    const pre = document.querySelector('[data-code-editor] pre');
    const numbers = pre.querySelectorAll('.token.number');
    return ta.scrollTop > 0 && pre.scrollTop === ta.scrollTop && numbers[numbers.length - 1]?.textContent === '599';
  });
  const aligned = await page.evaluate(() => {
    const ta = document.querySelector('[data-code-editor] .code-editor-textarea');
    const pre = document.querySelector('[data-code-editor] pre');
    const numbers = [...pre.querySelectorAll('.token.number')];
    const last = numbers[numbers.length - 1];
    const style = getComputedStyle(ta);
    const lineHeight = parseFloat(style.lineHeight);
    const caretTop = ta.getBoundingClientRect().top + parseFloat(style.paddingTop) + 599 * lineHeight - ta.scrollTop;
    return { taTop: ta.scrollTop, preTop: pre.scrollTop, lastText: last.textContent, lastTop: last.getBoundingClientRect().top, caretTop, lineHeight };
  });
  assert.ok(aligned.taTop > 1000, JSON.stringify(aligned));
  assert.equal(aligned.preTop, aligned.taTop);
  assert.equal(aligned.lastText, '599');
  assert.ok(Math.abs(aligned.lastTop - aligned.caretTop) < aligned.lineHeight / 2, JSON.stringify(aligned));
  await page.getByRole('button', { name: /Test/ }).click();
  await page.getByPlaceholder(/Enter a test query/).fill('play jazz');
  await page.getByRole('button', { name: /Run Test/ }).click();
  const report = await page.locator('[data-test-output]').textContent();
  assert.match(report, /\/\/ Status : not checked, not run/);
  await screenshot(page, 'supervisors-code-editor');
  await screenshot(page.locator('[data-code-editor]'), 'supervisors-code-editor-card');

  assert.deepEqual(openedProblems(record), []);
  await page.context().close();
});

test('the model server down shows the unreachable state', async () => {
  const app = await startKelvarin({ modelUrl: 'http://127.0.0.1:9' });
  const browser = await launchBrowser();
  try {
    const { page } = await openApp({ app, browser }, '/supervisors');
    await page.getByRole('button', { name: /Deploy New Node/ }).click();
    await page.getByText('model server unreachable').waitFor();
    await screenshot(page, 'supervisors-model-unreachable');
  } finally {
    await browser.close();
    await app.stop();
  }
});
