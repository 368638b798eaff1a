// The Workflows page against the real program and the fake model server: a workflow built and
// run through the page, its run view (tiles, step outputs, trace), a failing step, a run stopped
// during a slow step (from its own editor only), a step deleted after a run, and a run cut off by
// killing the program.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CHARTS, assertFits, lookAtChart } from './chart_probe.mjs';
import { callApi, chartTextSizes, eventually, launchBrowser, openApp, openedProblems, problems, screenshot, sharedProgram, startFakeModelServer, startKelvarin } from './harness.mjs';

const shared = sharedProgram();

/** Whether the fake model server has seen a chat request holding `text`. */
async function chatSeen(fakeUrl, text) {
  return (await (await fetch(`${fakeUrl}/_fake/requests`)).json()).some((r) => r.path === '/api/chat' && r.body.includes(text));
}

async function openWorkflows(shared) {
  const opened = await openApp(shared, '/workflows', { waitFor: '[data-page="WorkflowAutomation"]' });
  await opened.page.setViewportSize({ width: 1700, height: 1300 });
  return opened;
}

/** A workflow made through the API with these steps ([name, prompt, enabled?]). */
async function seedWorkflow(page, name, steps) {
  const { body } = await callApi(page, 'create_workflow');
  const wf = body.workflow_id;
  const w = (await callApi(page, 'list_workflows')).body.find((x) => x.id === wf);
  await callApi(page, 'update_workflow', { ...w, workflow_id: wf, name });
  for (const [i, [stepName, prompt, enabled = true]] of steps.entries()) {
    const { step_id } = (await callApi(page, 'add_workflow_step', { workflow_id: wf })).body;
    await callApi(page, 'update_workflow_step', { step_id, workflow_id: wf, step_order: i + 1, name: stepName, prompt, enabled });
  }
  return wf;
}

const card = (page, wf) => page.locator(`[data-workflow-card="${wf}"]`);
const statusLine = (page) => page.locator('[role="status"]');
const tiles = (page) => page.locator('.workflow-metrics > div');
const stepOutputs = (page) => page.locator('.workflow-step-outputs [data-step-run-id]');

async function tileTexts(page) {
  return (await tiles(page).allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
}

test('a workflow of three steps is created, edited and run; its run shows tiles, outputs and trace; a deleted step keeps its old output', async () => {
  // A later step's request carries the earlier prompts too, so its rule comes first.
  await shared.fake.setRules([
    { path: '/api/chat', contains: 'WRITE-LINE', content: 'The day added up to 24.' },
    { path: '/api/chat', contains: 'ADD-UP', content: 'Sum: 24.' },
    { path: '/api/chat', contains: 'GATHER-NUMBERS', content: 'Numbers gathered: 4, 8 and 12.' },
  ]);
  const { page, record } = await openWorkflows(shared);
  await page.getByText('No workflows yet. Create one to start building repeatable automations.').waitFor();
  await page.getByText('Select a workflow').waitFor();
  await screenshot(page, 'workflows-empty');

  await page.getByRole('button', { name: 'New' }).click();
  const name = page.getByLabel('Workflow name');
  await name.waitFor();
  assert.equal(await name.inputValue(), 'New Workflow');
  await page.getByText('No steps yet. Add a step and describe the prompt or action it should run.').waitFor();
  assert.deepEqual(await tileTexts(page), ['ENABLED STEPS 0', 'TRIGGER Manual', 'WORKFLOW STATE Draft', 'LATEST RUN No Runs']);
  await page.getByText('No runs yet. Use the run button to execute this workflow.').waitFor();
  await page.getByText('No orchestration trace yet').waitFor();

  await name.fill('Daily digest');
  await page.getByLabel('Workflow description').fill('Sum up the day');
  await page.getByLabel('Status').selectOption('active');
  await page.getByLabel('Trigger').selectOption('scheduled');
  const prompts = ['GATHER-NUMBERS from the log', 'ADD-UP the numbers', 'WRITE-LINE about the day'];
  // Three quick clicks, each add in flight with the others: three different orders.
  for (let i = 0; i < 3; ++i) await page.getByRole('button', { name: 'Add Step' }).click({ noWaitAfter: true });
  await page.locator('.workflow-step').nth(2).waitFor();
  // Each prompt is stored once the program has answered the save that carries it.
  const prompts_saved = prompts.map((prompt) =>
    page.waitForResponse((r) => r.url().endsWith('/api/update_workflow_step') && (r.request().postData() ?? '').includes(prompt)),
  );
  for (let i = 0; i < 3; ++i) {
    const step = page.locator('.workflow-step').nth(i);
    assert.equal(await step.getByLabel('Step order').inputValue(), String(i + 1));
    await step.getByLabel('Step name').fill(`Part ${i + 1}`);
    await step.getByLabel('Step prompt').fill(prompts[i]);
  }
  // Every field reaches the database.
  const wf = await page.locator('.workflow-editor').getAttribute('data-workflow-id');
  await card(page, wf).getByText('Daily digest').waitFor();
  await card(page, wf).getByText('active').waitFor();
  for (const saved of await Promise.all(prompts_saved)) assert.equal(saved.status(), 200);
  const stored = (await callApi(page, 'list_workflow_steps', { workflow_id: wf })).body;
  assert.deepEqual(stored.map((s) => [s.step_order, s.name, s.prompt, s.enabled]), [
    [1, 'Part 1', prompts[0], true],
    [2, 'Part 2', prompts[1], true],
    [3, 'Part 3', prompts[2], true],
  ]);
  const w = (await callApi(page, 'list_workflows')).body.find((x) => x.id === wf);
  assert.deepEqual([w.name, w.description, w.status, w.trigger_type], ['Daily digest', 'Sum up the day', 'active', 'scheduled']);
  await screenshot(page, 'workflows-editor');

  await page.getByRole('button', { name: 'Run Workflow' }).click();
  await statusLine(page).getByText(/^Workflow run \d+ completed\.$/).waitFor({ timeout: 120000 });
  assert.equal(await statusLine(page).getAttribute('data-failure'), 'false');
  const runRow = page.locator('.workflow-run-history [data-run-id]');
  await runRow.first().locator('[data-status="completed"]').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Run Again' }).isEnabled(), true);
  assert.deepEqual(await tileTexts(page), ['ENABLED STEPS 3', 'TRIGGER Scheduled', 'WORKFLOW STATE Active', 'LATEST RUN Completed']);
  assert.equal(await tiles(page).nth(3).getAttribute('data-tone'), 'green');
  await stepOutputs(page).nth(2).waitFor();
  assert.deepEqual(await stepOutputs(page).locator('span.text-xs').allTextContents(), ['Step 1', 'Step 2', 'Step 3']);
  assert.equal(await stepOutputs(page).locator('[data-status="completed"]').count(), 3);
  const outputs = ['Numbers gathered: 4, 8 and 12.', 'Sum: 24.', 'The day added up to 24.'];
  for (let i = 0; i < 3; ++i) assert.ok((await stepOutputs(page).nth(i).locator('.step-output').textContent()).startsWith(outputs[i]), outputs[i]);
  assert.ok((await page.locator('.workflow-selected-run [data-block="Summary"] pre').textContent()).startsWith(outputs[2]));
  // The trace lists the three engine requests, the newest selected with its timeline.
  await page.locator('.execution-trace .trace-run').nth(2).waitFor();
  assert.equal(await page.locator('.execution-trace .trace-run').count(), 3);
  assert.equal(await page.locator('.execution-trace .trace-run[aria-pressed="true"]').count(), 1);
  await page.locator('.execution-trace').getByText('Execution Timeline').waitFor();
  await screenshot(page, 'workflows-run-view');
  await screenshot(page.locator('.workflow-step-outputs'), 'workflows-step-outputs');
  await screenshot(page.locator('.execution-trace'), 'workflows-trace');

  // Delete the middle step: the others are numbered 1 and 2, and the run keeps all three outputs.
  const runId = await runRow.first().getAttribute('data-run-id');
  await page.locator('.workflow-step').nth(1).getByLabel('Delete step').click();
  await page.locator('.workflow-step').nth(2).waitFor({ state: 'detached' });
  assert.deepEqual(await page.locator('.workflow-step').evaluateAll((els) => els.map((e) => e.querySelector('[aria-label="Step order"]').value)), ['1', '2']);
  await page.reload();
  await page.locator(`.workflow-run-history [data-run-id="${runId}"]`).click();
  await stepOutputs(page).nth(2).waitFor();
  assert.ok((await stepOutputs(page).nth(1).locator('.step-output').textContent()).startsWith('Sum: 24.'));
  // Requests cut off by the navigations above are no fault.
  assert.deepEqual(problems(record).filter((p) => !p.endsWith('net::ERR_ABORTED')), []);
  await page.context().close();
});

test('a step that draws a chart shows it in the run view at 1280x800: its text at least 11 px and inside the chart, no console error', async () => {
  const long = CHARTS[0];
  const call = JSON.stringify({ tool: 'charting', input: { chart_type: long.type, title: long.title, labels: long.labels, data: long.data } });
  await shared.fake.setRules([{ path: '/api/chat', contains: 'CHART-TICKETS', content: call }]);
  const { page, record } = await openWorkflows(shared);
  await page.setViewportSize({ width: 1280, height: 800 });
  const wf = await seedWorkflow(page, 'Ticket chart', [['Chart', 'CHART-TICKETS as a bar chart']]);
  await page.reload();
  await card(page, wf).click();
  await page.getByRole('button', { name: 'Run Workflow' }).click();
  await statusLine(page).getByText(/^Workflow run \d+ completed\.$/).waitFor({ timeout: 120000 });
  // The step's output and the run's summary draw the chart, not its markup.
  const outputs = page.locator('.workflow-step-outputs');
  await outputs.locator('.chart-svg > svg').waitFor();
  assert.equal(await outputs.locator('.step-output').count(), 0);
  assert.doesNotMatch(await page.locator('.workflow-selected-run').innerText(), /<svg|CHART_SVG/);
  for (const [name, scope] of [
    ['step output', outputs],
    ['summary', page.locator('.workflow-selected-run')],
  ]) {
    const [sizes] = await chartTextSizes(scope);
    assert.ok(sizes.texts >= 6 && sizes.font >= 11 && sizes.box >= 11, JSON.stringify(sizes));
    const [seen] = await scope.locator('.chart-svg > svg').evaluateAll(new Function('svgs', `return svgs.map(${lookAtChart});`));
    assertFits(seen, long, name);
  }
  await outputs.scrollIntoViewIfNeeded();
  await screenshot(page, 'workflows-run-chart-1280');
  // Requests the reload above cut off are no fault.
  assert.deepEqual(openedProblems(record), []);
  await page.context().close();
});

test('a step that fails makes the run failed, in red, with its error', async () => {
  await shared.fake.setRules([{ path: '/api/chat', contains: 'BREAK-THIS-STEP', drop: true }, { path: '/api/chat', content: 'Fine.' }]);
  const { page } = await openWorkflows(shared);
  const wf = await seedWorkflow(page, 'Breaks at two', [['One', 'Say hello'], ['Two', 'BREAK-THIS-STEP now'], ['Three', 'Never runs']]);
  await page.reload();
  await card(page, wf).click();
  await page.getByRole('button', { name: 'Run Workflow' }).click();
  await statusLine(page).getByText(/^Workflow run \d+ failed: /).waitFor({ timeout: 120000 });
  assert.equal(await statusLine(page).getAttribute('data-failure'), 'true');
  assert.match(await statusLine(page).getAttribute('class'), /bg-red-50/);
  const row = page.locator('.workflow-run-history [data-run-id]').first();
  await row.locator('[data-status="failed"]').waitFor();
  assert.equal(await row.locator('[data-status="failed"]').getAttribute('data-tone'), 'red');
  assert.equal(await tiles(page).nth(3).getAttribute('data-tone'), 'red');
  const failure = page.locator('.workflow-selected-run [data-block="Failure"] pre');
  await failure.waitFor();
  assert.notEqual((await failure.textContent()).trim(), '');
  await stepOutputs(page).nth(1).waitFor();
  assert.equal(await stepOutputs(page).count(), 2);
  assert.deepEqual(await stepOutputs(page).locator('[data-status]').evaluateAll((els) => els.map((e) => e.dataset.status)), ['completed', 'failed']);
  await screenshot(page, 'workflows-failed-run');
  await page.context().close();
});

test('a run stopped during a slow step ends failed, and the next run works', async () => {
  await shared.fake.setRules([{ path: '/api/chat', contains: 'SLOW-STEP', hold: true, times: 1 }, { path: '/api/chat', content: 'Done.' }]);
  const { page } = await openWorkflows(shared);
  const wf = await seedWorkflow(page, 'Slow one', [['Wait', 'SLOW-STEP please']]);
  await page.reload();
  await card(page, wf).click();
  await page.getByRole('button', { name: 'Run Workflow' }).click();
  await eventually(() => chatSeen(shared.fake.url, 'SLOW-STEP'), { what: 'a chat request with SLOW-STEP' });
  assert.equal(await page.getByRole('button', { name: 'Running...' }).isDisabled(), true);
  await page.locator('.workflow-run-history [data-status="running"]').waitFor();
  await page.getByRole('button', { name: 'Stop Run' }).waitFor();
  // Another workflow's editor offers no Stop Run: the run it would end is not its own.
  const before = (await callApi(page, 'list_workflows')).body.map((w) => w.id);
  await page.getByRole('button', { name: 'New', exact: true }).click();
  const other = (await eventually(async () => (await callApi(page, 'list_workflows')).body.find((w) => !before.includes(w.id)), { what: 'the new workflow' })).id;
  await page.locator(`[data-workflow-id="${other}"]`).waitFor();
  for (const [width, height] of [[1200, 800], [1280, 800], [1700, 1300]]) {
    await page.setViewportSize({ width, height });
    await screenshot(page, `workflows-other-editor-while-running-${width}`);
  }
  assert.equal(await page.getByRole('button', { name: 'Stop Run' }).count(), 0);
  // Nor is it held by that run: it can run on its own and tells no status of the other's.
  assert.equal(await page.locator(`[data-workflow-id="${other}"]`).getByRole('button', { name: 'Run Workflow' }).isDisabled(), false);
  assert.equal(await page.locator(`[data-workflow-id="${other}"] [role="status"]`).count(), 0);
  await card(page, wf).click();
  await page.locator(`[data-workflow-id="${wf}"]`).waitFor();
  assert.equal((await callApi(page, 'list_workflow_runs', { workflow_id: wf, limit: 10 })).body[0].status, 'running');
  await page.getByRole('button', { name: 'Stop Run' }).click();
  await statusLine(page).getByText(/^Workflow run \d+ failed: Workflow run was stopped before it finished\.$/).waitFor({ timeout: 30000 });
  await page.locator('.workflow-run-history [data-run-id]').first().locator('[data-status="failed"]').waitFor();
  await shared.fake.release();

  await page.getByRole('button', { name: 'Run Again' }).click();
  await statusLine(page).getByText(/^Workflow run \d+ completed\.$/).waitFor({ timeout: 120000 });
  const rows = page.locator('.workflow-run-history [data-run-id]');
  assert.equal(await rows.count(), 2);
  assert.deepEqual(await rows.locator('[data-status]').evaluateAll((els) => els.map((e) => e.dataset.status)), ['completed', 'failed']);
  await page.context().close();
});

test('the program killed during a run shows that run failed once started again', async () => {
  const fake = await startFakeModelServer({ rules: [{ path: '/api/chat', hold: true }] });
  let app = await startKelvarin({ modelUrl: fake.url });
  const dir = app.dir;
  const browser = await launchBrowser();
  try {
    const shared1 = { app, browser };
    let { page } = await openWorkflows(shared1);
    const wf = await seedWorkflow(page, 'Cut off', [['Only', 'Wait forever']]);
    const { run_id } = (await callApi(page, 'run_workflow', { workflow_id: wf })).body;
    await eventually(() => chatSeen(fake.url, 'Wait forever'), { what: "a chat request with 'Wait forever'" });
    await page.context().close();
    app.child.proc.kill('SIGKILL');
    assert.equal((await app.child.exited).signal, 'SIGKILL');
    await fake.setRules([]);
    await fake.release();

    app = await startKelvarin({ modelUrl: fake.url, cwd: dir });
    ({ page } = await openWorkflows({ app, browser }));
    await card(page, wf).click();
    const row = page.locator(`.workflow-run-history [data-run-id="${run_id}"]`);
    await row.locator('[data-status="failed"]').waitFor();
    await row.getByText('The program stopped during this run.').waitFor();
    await page.locator('.workflow-selected-run').getByText('The program stopped during this run.').waitFor();
    await screenshot(page, 'workflows-killed-run');
    await page.context().close();
  } finally {
    await browser.close();
    await app.stop();
    const { rmSync } = await import('node:fs');
    rmSync(dir, { recursive: true, force: true });
    await fake.stop();
  }
});
