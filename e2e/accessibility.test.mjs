// Every page and dialog checked by a standard accessibility engine (axe-core, the WCAG 2.1 A and
// AA rules) in Chromium at 1280x800: no rule rated serious or critical on the eight pages, filled
// and empty, nor on any dialog. Colour contrast is left out: the design names the small captions'
// colours. And by the keyboard alone: a dialog holds the focus through 30 Tabs and 30 Shift+Tabs,
// closes on Escape and gives the focus back to the control that opened it; every field is named
// by its caption, a card's select target is its own button, a report box takes the focus, and
// the composer's focus ring stands out from its background.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { callApi, eventually, openApp, openedProblems, runSql, screenshot, sharedProgram } from './harness.mjs';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const AXE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const MODELS = ['fake-model:latest', 'other-model:7b'];

const shared = sharedProgram({
  fake: {
    models: MODELS,
    rules: [{ path: '/api/chat', contains: 'how do I print', content: 'Like this:\n```\n' + 'print("a long line of code") '.repeat(12) + '\n```' }],
  },
});

const PAGES = [
  { name: 'Conversations', path: '/', id: 'Conversations' },
  { name: 'Agents', path: '/agents', id: 'AgentsWorkshop' },
  { name: 'Workflows', path: '/workflows', id: 'WorkflowAutomation' },
  { name: 'Tools', path: '/tools', id: 'ToolsWorkshop' },
  { name: 'Computer', path: '/computer', id: 'ComputerControl' },
  { name: 'Supervisors', path: '/supervisors', id: 'SupervisorsWorkshop' },
  { name: 'Planners', path: '/planners', id: 'PlannersWorkshop' },
  { name: 'Settings', path: '/settings', id: 'Settings' },
];

/** The serious and critical violations on the page as it stands, each with the elements it names. */
async function violations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE);
  return page.evaluate(async (tags) => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: tags },
      rules: { 'color-contrast': { enabled: false } },
      resultTypes: ['violations'],
    });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ rule: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  }, TAGS);
}

async function assertAccessible(page, what) {
  assert.deepEqual(await violations(page), [], `${what}: axe found these`);
}

/** A page opened at 1280x800, once its data has arrived. */
async function openPage(path) {
  const opened = await openApp(shared, path);
  await opened.page.setViewportSize({ width: 1280, height: 800 });
  await opened.page.waitForLoadState('networkidle');
  return opened;
}

async function checkPage({ name, path }, state, ready = async () => {}) {
  const { page, record, context } = await openPage(path);
  await ready(page);
  await page.waitForLoadState('networkidle');
  await assertAccessible(page, `${name}, ${state}`);
  await screenshot(page, `a11y-${name.toLowerCase()}-${state}`);
  assert.deepEqual(openedProblems(record), [], `${name}, ${state}`);
  return { page, record, context };
}

/** Where the focus is: whether inside the open dialog, and a short name of the element. */
const focusSpot = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const dialog = document.querySelector('[role="dialog"]');
    const label = el?.getAttribute('aria-label') ?? el?.getAttribute('placeholder') ?? el?.textContent?.trim().slice(0, 30);
    return { inside: Boolean(dialog && el && dialog.contains(el)), name: `${el?.tagName.toLowerCase()} ${label}` };
  });

/**
 * With the dialog open (opened by `opener`): 30 Tabs, then 30 Shift+Tabs never leave it and
 * reach more than one of its controls; Escape closes it and the focus is on `opener` again.
 */
async function assertHoldsFocus(page, opener, what) {
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  for (const key of ['Tab', 'Shift+Tab']) {
    const seen = new Set();
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press(key);
      const spot = await focusSpot(page);
      assert.ok(spot.inside, `${what}: ${key} number ${i + 1} left the dialog for ${spot.name}`);
      seen.add(spot.name);
    }
    assert.ok(seen.size >= 2, `${what}: ${key} reached only ${[...seen].join(', ')}`);
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await opener.evaluate((el) => el === document.activeElement), true, `${what}: the focus did not return to the opener`);
}

test('filled pages have no serious or critical violation', async () => {
  const { page: seed } = await openPage('/workflows');
  // A workflow with two steps.
  const { workflow_id } = (await callApi(seed, 'create_workflow')).body;
  const workflow = (await callApi(seed, 'list_workflows')).body.find((w) => w.id === workflow_id);
  await callApi(seed, 'update_workflow', { ...workflow, workflow_id, name: 'Morning digest' });
  for (const [i, name] of ['Gather', 'Summarise'].entries()) {
    const { step_id } = (await callApi(seed, 'add_workflow_step', { workflow_id })).body;
    await callApi(seed, 'update_workflow_step', { step_id, workflow_id, step_order: i + 1, name, prompt: `${name} the news`, enabled: true });
  }
  // Settings stored, and a desktop action waiting for approval.
  const settings = {
    max_iterations: '12',
    default_chat_model: 'other-model:7b',
    computer_session_state: 'approval_session',
    computer_approval_state: 'pending',
    computer_pending_tool: 'os_tool',
    computer_pending_action: 'Click at (10, 20)',
    computer_pending_domain: 'computer',
    computer_pending_token: '77',
  };
  runSql(shared.app.dir, Object.entries(settings).map(([k, v]) => ['INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)', [k, v]]));

  const [conversations, agents, workflows, tools, computer, supervisors, planners, settingsPage] = PAGES;
  const { page: chat } = await checkPage(conversations, 'filled', async (page) => {
    await page.locator('.chat-input textarea').fill('how do I print?');
    await page.locator('.chat-input textarea').press('Enter');
    await page.locator('.reply-message pre').waitFor({ timeout: 60000 });
  });
  // The composer's focus ring: 3:1 against the card inside it and the page around it.
  await chat.locator('.chat-input textarea').focus();
  const ring = await chat.locator('.composer-box').evaluate((box) => {
    const rgb = (text) => {
      const c = document.createElement('canvas').getContext('2d');
      c.fillStyle = text;
      c.fillRect(0, 0, 1, 1);
      return [...c.getImageData(0, 0, 1, 1).data].slice(0, 3);
    };
    const lum = ([r, g, b]) =>
      [r, g, b].map((v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
    const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
    const border = rgb(getComputedStyle(box).borderTopColor);
    const inside = rgb(getComputedStyle(box).backgroundColor);
    const page = getComputedStyle(document.documentElement).getPropertyValue('--workspace-bg').trim();
    return { page, inside: ratio(border, inside), outside: ratio(border, rgb(page)) };
  });
  assert.match(ring.page, /^#[0-9a-f]{6}$/i, 'the workspace background colour');
  assert.ok(ring.inside >= 3 && ring.outside >= 3, `composer focus ring contrast ${JSON.stringify(ring)}`);

  // The Agents and Tools pages open their first record with its versions beside it.
  for (const [p, box] of [
    [agents, 'Current Instructions'],
    [tools, 'Current Logic'],
  ]) {
    const { page } = await checkPage(p, 'filled', (page) => page.getByLabel(box).waitFor());
    assert.equal(await page.getByLabel(box).getAttribute('tabindex'), '0', `${p.name}: ${box} cannot take the focus`);
  }
  await checkPage(workflows, 'filled', async (page) => {
    await page.locator(`[data-workflow-card="${workflow_id}"]`).click();
    await page.getByRole('button', { name: 'Run Workflow' }).click();
    await page.locator('.workflow-step-outputs [data-step-run-id]').nth(1).waitFor({ timeout: 60000 });
  });
  await checkPage(computer, 'filled', (page) => page.getByText('Click at (10, 20)').first().waitFor());
  for (const p of [supervisors, planners]) {
    const { page } = await checkPage(p, 'filled', (page) => page.locator('[data-card]').first().waitFor());
    // A card selects through its own button, named by the record; its details then pass too.
    const first = await page.locator('[data-card]').first().getAttribute('data-card');
    await page.getByRole('button', { name: first, exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-card]').first().waitFor({ state: 'detached' });
    await page.waitForLoadState('networkidle');
    await assertAccessible(page, `${p.name}, details of ${first}`);
    await screenshot(page, `a11y-${p.name.toLowerCase()}-details`);
  }
  // Every field of Settings is named by its caption.
  const { page: settingsShown } = await checkPage(settingsPage, 'filled', (page) => page.locator('[data-field="max_iterations"]').waitFor());
  for (const [field, name] of [
    ['max_iterations', 'Maximum Tool Iterations'],
    ['tool_timeout_ms', 'Tool Timeout'],
    ['model_timeout_ms', 'Model Timeout'],
    ['default_chat_model', 'Default Runtime Model'],
    ['title_generator_model', 'Utility Model'],
  ]) {
    assert.equal(await settingsShown.getByLabel(name, { exact: true }).getAttribute('data-field'), field);
  }
  assert.equal(await settingsShown.getByLabel('Maximum Tool Iterations', { exact: true }).inputValue(), '12');
});

test('each dialog passes, holds the focus, closes on Escape and gives the focus back', async () => {
  // The create and edit dialogs of both workshops, on each of their tabs.
  for (const { path, create, card, tabs } of [
    { path: '/supervisors', create: /Deploy New Node/, card: 'Web Supervisor', tabs: ['Identity', 'Strategy', 'Logic'] },
    { path: '/planners', create: /Initialize Planner/, card: 'Web Planner', tabs: ['Identity', 'Strategy', 'Workflow'] },
  ]) {
    const { page, record } = await openPage(path);
    const opener = page.getByRole('button', { name: create }).first();
    await opener.click();
    const dialog = page.getByRole('dialog');
    for (const tab of tabs) {
      await dialog.getByRole('tab', { name: new RegExp(tab, 'i') }).click();
      await assertAccessible(page, `${path} create dialog, ${tab}`);
    }
    await screenshot(page, `a11y-dialog${path.replace('/', '-')}-create`);
    await assertHoldsFocus(page, opener, `${path} create dialog`);

    const edit = page.locator(`[data-card="${card}"]`).getByRole('button', { name: /^Edit/ });
    await edit.click();
    await dialog.waitFor();
    await assertAccessible(page, `${path} edit dialog`);
    // Typing in a field keeps the focus in it (a new render must not move it).
    const name = dialog.getByRole('textbox').first();
    await name.click();
    await page.keyboard.type(' x');
    assert.equal(await name.evaluate((el) => el === document.activeElement), true, `${path}: typing moved the focus`);
    await assertHoldsFocus(page, edit, `${path} edit dialog`);
    assert.deepEqual(openedProblems(record), []);
  }

  // The full-screen editors cover the page as a dialog does.
  for (const { path, label } of [
    { path: '/tools', label: 'Fullscreen editor' },
    { path: '/agents', label: 'Fullscreen preamble' },
  ]) {
    const { page, record } = await openPage(path);
    const opener = page.getByRole('button', { name: label, exact: true });
    await opener.click();
    await page.getByRole('dialog').waitFor();
    await assertAccessible(page, `${path} full screen`);
    await screenshot(page, `a11y-fullscreen${path.replace('/', '-')}`);
    await assertHoldsFocus(page, opener, `${path} full screen`);
    assert.deepEqual(openedProblems(record), []);
  }

  // The leave-page question: an unsaved agent preamble, then another page in the sidebar.
  const { page } = await openPage('/agents');
  const preamble = page.getByRole('textbox', { name: 'Preamble', exact: true });
  await preamble.waitFor();
  await preamble.fill('Unsaved words.');
  const away = page.locator('nav a[href="/tools"]').first();
  await away.click();
  await page.getByRole('dialog').waitFor();
  await assertAccessible(page, 'leave-page dialog');
  await screenshot(page, 'a11y-dialog-leave-page');
  await assertHoldsFocus(page, away, 'leave-page dialog');
  assert.equal(await page.locator('[data-page="AgentsWorkshop"]').count(), 1, 'Escape keeps the page');
});

test('empty pages have no serious or critical violation', async () => {
  const tables = ['supervisor_agents', 'agent_tools', 'agent_planners', 'tool_test_cases', 'versions', 'workflow_step_runs', 'workflow_runs',
    'workflow_steps', 'workflows', 'work_items', 'artifacts', 'attachments', 'execution_events', 'execution_runs', 'messages',
    'conversations', 'supervisors', 'planners', 'agents', 'tools', 'settings'];
  runSql(shared.app.dir, tables.map((t) => [`DELETE FROM ${t}`, []]));
  await shared.fake.setRules([]);
  for (const p of PAGES) await checkPage(p, 'empty');
  const { page } = await openPage('/supervisors');
  await eventually(() => page.locator('[data-card]').count(), { done: (n) => n === 0, what: 'an empty grid' });
});
