// Record names that carry direction controls stay inside their own names in the pages' lists: a
// tool named "safe_tool <RLO>gnp.exe<PDF>" and an agent whose name opens an override it never
// closes are each drawn in an element that isolates their direction (a <bdi> or dir="auto"), on
// the Tools, Agents, Supervisors and Computer pages, so nothing they hold reorders the words
// around them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callApi, openApp, screenshot, sharedProgram } from './harness.mjs';
import { desktopSupervisor, toolNamed } from './computer_pages.mjs';

const shared = sharedProgram();
const TOOL = 'safe_tool \u202Egnp.exe\u202C';
const SPARE = 'spare \u202Elook\u202C';
const AGENT = 'Desk \u202Eagent';

/** True when some element below `scope` holds exactly `name` and isolates its direction. */
async function isolated(scope, name) {
  return scope.evaluate(
    (root, text) =>
      [root, ...root.querySelectorAll('*')].some(
        (el) => el.textContent === text && ['isolate', 'plaintext', 'isolate-override'].includes(getComputedStyle(el).unicodeBidi),
      ),
    name,
  );
}

/** Screenshots of the page at the two common window widths, with `what` in view. */
async function shots(page, what, name) {
  for (const width of [1200, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    await what.scrollIntoViewIfNeeded();
    await screenshot(page, `record-names-${name}-${width}`);
  }
}

async function ok(page, operation, args) {
  const { status, body } = await callApi(page, operation, args);
  assert.equal(status, 200, `${operation}: ${JSON.stringify(body)}`);
  return body;
}

test('names with direction controls are isolated in every list that shows them', async () => {
  const { page } = await openApp(shared, '/tools');
  const { tool_id } = await ok(page, 'create_tool');
  await ok(page, 'update_tool', { tool_id, fields: { name: TOOL } });
  const spare = await ok(page, 'create_tool');
  await ok(page, 'update_tool', { tool_id: spare.tool_id, fields: { name: SPARE } });
  const { agent_id } = await ok(page, 'create_agent');
  await ok(page, 'update_agent', { agent_id, fields: { name: AGENT, domain: 'desktop' } });
  await ok(page, 'add_agent_tool', { agent_id, tool_id });
  await ok(page, 'add_agent_tool', { agent_id, tool_id: (await toolNamed(page, 'os_tool')).id });
  const supervisor = await desktopSupervisor(page);
  await ok(page, 'add_supervisor_agent', { supervisor_id: supervisor.id, agent_id });

  await page.reload();
  const card = page.locator(`[data-tool-id="${tool_id}"]`);
  await card.getByText(TOOL, { exact: true }).waitFor();
  assert.ok(await isolated(card, TOOL), 'the tool in the Tools list');

  await page.goto(shared.app.origin + '/agents');
  await page.locator(`[data-agent-id="${agent_id}"]`).click();
  const chip = page.locator(`[data-tool-chip="${TOOL}"]`);
  await chip.waitFor();
  assert.ok(await isolated(page.locator(`[data-agent-id="${agent_id}"]`), AGENT), 'the agent in the Agents list');
  assert.ok(await isolated(chip, TOOL), "the tool's chip");
  await shots(page, chip, 'agents');
  // The "Add Tool" menu lists the tools not linked yet.
  await page.getByRole('button', { name: 'Add Tool' }).hover();
  await page.getByRole('menuitem', { name: SPARE }).waitFor();
  assert.ok(await isolated(page.getByRole('menu'), SPARE), 'a tool in the "Add Tool" menu');

  await page.goto(shared.app.origin + '/supervisors');
  await page.locator(`[data-card="${supervisor.name}"]`).click();
  await page.getByRole('tab', { name: /Agent Assignments/ }).click();
  const tile = page.locator(`[data-agent-tile="${AGENT}"][data-linked="true"]`);
  await tile.waitFor();
  assert.ok(await isolated(tile, AGENT), 'the agent among the assignments');
  await shots(page, tile, 'supervisors');

  await page.goto(shared.app.origin + '/computer');
  const carriers = page.locator(`[data-computer-supervisor="${supervisor.name}"] [data-carrier-agents]`);
  await carriers.filter({ hasText: AGENT }).waitFor();
  assert.ok(await isolated(carriers, AGENT), 'the agent among those holding the desktop tool');
  assert.ok(await isolated(page.locator(`[data-computer-supervisor="${supervisor.name}"]`), supervisor.name), 'the supervisor');
  await shots(page, carriers, 'computer');
});
