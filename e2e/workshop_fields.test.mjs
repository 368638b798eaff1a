// The workshop and Computer pages' fields as a user meets them, on the real program: a ring shows
// where the focus is in every name field, preamble and code editor; "Add Tool" is a menu button
// that opens from the keyboard and gives the focus back after a choice; a blank name or a guard
// below its floor is refused on the page, in words, with nothing sent and no console error.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callApi, openApp, openedProblems, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();

/** The focused element's ring: its box shadow, or its outline when it draws one. */
const focusRing = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    return { label: el.getAttribute('aria-label'), shadow: style.boxShadow, outline: style.outlineStyle === 'none' ? null : style.outlineWidth };
  });

test('every name field, preamble and code editor shows a ring when it has the focus', async () => {
  const { page, context } = await openApp(shared, '/');
  const tool = (await callApi(page, 'create_tool')).body.tool_id;
  const agent = (await callApi(page, 'create_agent')).body.agent_id;
  await callApi(page, 'create_supervisor', {
    supervisor: {
      name: 'Ring Node', description: '', domain: 'ring', instructions: '', model: null, version: null, code: '',
      bypass_synthesizer: false, fast_path_keywords: '', verification_agent_id: null, routing_priority: 0,
      hide_evidence: false, report_style: 'detailed',
    },
  });
  const cases = [
    { path: '/tools', open: `[data-tool-id="${tool}"]`, fields: ['Tool Name', 'Tool code'] },
    { path: '/agents', open: `[data-agent-id="${agent}"]`, fields: ['Name', 'Preamble'] },
    { path: '/supervisors', open: '[data-card="Ring Node"]', fields: ['Name', 'Preamble'] },
  ];
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    for (const c of cases) {
      await page.goto(shared.app.origin + c.path);
      await page.locator(c.open).first().click();
      for (const label of c.fields) {
        const field = page.getByLabel(label, { exact: true }).first();
        await field.click();
        const ring = await focusRing(page);
        assert.equal(ring.label, label);
        assert.ok(ring.shadow !== 'none' || ring.outline !== null, `${c.path} ${label}: no ring (${JSON.stringify(ring)})`);
        await screenshot(page, `focus-ring-${c.path.slice(1)}-${label.replaceAll(' ', '-').toLowerCase()}-${width}x${height}`);
      }
    }
  }
  await context.close();
});

test('Add Tool is a menu button: it opens from the keyboard, and the focus comes back to it after a choice', async () => {
  const { page, context, record } = await openApp(shared, '/');
  // Two tools not linked yet: one to choose by mouse and keys, one left for the keyboard alone.
  await callApi(page, 'create_tool', {});
  await callApi(page, 'create_tool', {});
  const tools = (await callApi(page, 'list_tools')).body;
  const agent = (await callApi(page, 'create_agent')).body.agent_id;
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(shared.app.origin + '/agents');
  await page.locator(`[data-agent-id="${agent}"]`).click();
  const button = page.getByRole('button', { name: 'Add Tool' });
  const menu = page.getByRole('menu', { name: 'Tools to add' });
  assert.equal(await button.getAttribute('aria-haspopup'), 'menu');
  assert.equal(await button.getAttribute('aria-expanded'), 'false');

  // Clicked, it opens; the arrow key walks into it, Enter chooses, and the focus is on the button.
  await button.click();
  await menu.waitFor();
  assert.equal(await button.getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('ArrowDown');
  const first = await page.evaluate(() => document.activeElement.textContent);
  assert.equal(first, tools[0].name);
  await screenshot(page, 'add-tool-menu-1280x800');
  await page.keyboard.press('Enter');
  await page.locator(`[data-tool-chip="${first}"]`).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'addAdd Tool');
  await page.mouse.move(0, 0);
  await menu.waitFor({ state: 'hidden' });
  assert.equal(await button.getAttribute('aria-expanded'), 'false');

  // From the keyboard alone: Enter opens it with the focus on its first tool; Escape closes it.
  await page.keyboard.press('Enter');
  await menu.waitFor();
  await page.waitForFunction(() => document.activeElement.getAttribute('role') === 'menuitem');
  assert.equal(await button.getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'addAdd Tool');
  await screenshot(page, 'add-tool-chosen-1280x800');
  assert.deepEqual(openedProblems(record), []);
  await context.close();
});

test('a blank name or a guard below its floor is refused on the page, in words, and nothing is sent', async () => {
  const { page, context, record } = await openApp(shared, '/');
  const sent = (op) => record.requests.filter((url) => url.endsWith(`/api/${op}`)).length;
  const agent = (await callApi(page, 'create_agent')).body.agent_id;
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });

    // Agents: the name emptied and saved.
    await page.goto(shared.app.origin + '/agents');
    await page.locator(`[data-agent-id="${agent}"]`).click();
    await page.getByLabel('Name', { exact: true }).fill('   ');
    await page.getByRole('button', { name: 'Save & Deploy Preamble' }).click();
    await page.getByTestId('agent-status').getByText('Give the agent a name before saving.').waitFor();
    assert.equal(sent('update_agent'), 0);
    await screenshot(page, `agent-blank-save-${width}x${height}`);

    // Supervisors and Planners: a new one saved without a name.
    for (const [path, open, save, kind] of [
      ['/supervisors', 'Deploy New Node', 'Deploy Node', 'supervisor'],
      ['/planners', 'Initialize Planner', 'Initialize Planner', 'planner'],
    ]) {
      await page.goto(shared.app.origin + path);
      await page.getByRole('button', { name: open }).first().click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: save }).click();
      await dialog.getByText(`Give the ${kind} a name before saving.`).waitFor();
      assert.equal(sent(`create_${kind}`), 0, path);
      await screenshot(page, `${kind}-blank-save-${width}x${height}`);
      await page.keyboard.press('Escape');
    }

    // Computer: each guard below its floor, blank or not a whole number.
    await page.goto(shared.app.origin + '/computer');
    for (const [setting, words] of [
      ['computer_supervision_max_actions', 'Maximum actions per session must be a whole number of at least 1.'],
      ['computer_supervision_session_timeout_ms', 'Session timeout must be a whole number of milliseconds, at least 10000 (10 seconds).'],
    ]) {
      const field = page.locator(`input[data-field="${setting}"]`);
      for (const value of ['0', '', '-3']) {
        await field.fill(value);
        await field.press('Tab');
        await page.locator(`[data-refusal="${setting}"]`).getByText(words).waitFor();
      }
    }
    assert.equal(sent('save_setting'), 0);
    await screenshot(page, `computer-guards-refused-${width}x${height}`);
  }
  const stored = (await callApi(page, 'list_agents')).body.find((a) => a.id === agent);
  assert.equal(stored.name, 'New Agent');
  assert.deepEqual(openedProblems(record), []);
  await context.close();
});
