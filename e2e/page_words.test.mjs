// What a user reads after acting, on the real program with the fake model server: a failure said
// in the page's words that goes once the user moves on (another conversation, another page, an
// action that works), a tool test's result only under the tool it ran for, names that are never
// saved blank with the words beside the field, and a tool call in direct chat (fenced, in prose,
// after thinking) that ends the run failed instead of showing as the answer.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callApi, eventually, openApp, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();
const rules = (list) => shared.fake.setRules(list);
const TITLE = { path: '/api/chat', contains: 'conversation title', content: 'Ledger Chat' };

// The router's answer: the request is for direct chat, which has no tools.
const ROUTED_TO_CHAT = {
  path: '/api/chat',
  contains: 'USER_REQUEST',
  content: '{"route":"direct_chat","domain":null,"personality_mode":"assistant","reason":"a greeting"}',
};

const DELETED = 'This conversation was deleted in another window.';
// What no failure on a page may show: a record's id, an operation's name, the program's wording.
const RAW = /\d{6,}|send_chat_message|does not exist|_[a-z]+_/i;

async function send(page, text) {
  await page.locator('.chat-input textarea').fill(text);
  await page.locator('.chat-input textarea').press('Enter');
}

const named = (page, label, value) =>
  eventually(() => page.getByLabel(label, { exact: true }).inputValue(), { done: (v) => v === value, what: `${label} ${value}` });

const row = (page, id) => page.locator(`.conversation-row[data-conversation-id="${id}"] button`).first();

/** A conversation made by the API and opened in the page. */
async function openNew(page, title) {
  const made = await callApi(page, 'create_conversation', { title });
  assert.equal(made.status, 200);
  const id = made.body.conversation_id;
  // Made behind the page's back: it reads its list again on opening.
  await page.reload();
  await row(page, id).waitFor({ timeout: 30000 });
  await row(page, id).click();
  await page.locator('.workspace-title', { hasText: title }).waitFor();
  return id;
}

/** Another window deletes the open conversation; the user then sends into it. */
async function sendIntoDeleted(page, id) {
  const other = await openApp(shared, '/');
  assert.equal((await callApi(other.page, 'delete_conversation', { conversation_id: id })).status, 200);
  await other.context.close();
  await send(page, 'add the totals');
  const alert = page.getByRole('alert').filter({ hasText: DELETED });
  await alert.waitFor({ timeout: 15000 });
  for (const text of await page.getByRole('alert').allTextContents()) assert.doesNotMatch(text, RAW, text);
  return alert;
}

test('a send into a conversation deleted in another window says so in words, which go once the user moves on', async () => {
  await rules([TITLE, { path: '/api/chat', content: 'The totals are in.' }]);
  const { page, context } = await openApp(shared, '/');
  for (const [width, height] of [[1200, 800], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    const keep = await openNew(page, `Kept ${width}`);

    // Another conversation picked.
    let alert = await sendIntoDeleted(page, await openNew(page, `Gone ${width}`));
    await alert.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    await screenshot(page, `deleted-conversation-${width}x${height}`);
    const box = await alert.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= width && box.y >= 0 && box.y + box.height <= height, 'the failure is out of sight');
    await row(page, keep).click();
    await alert.waitFor({ state: 'detached', timeout: 5000 });

    // Another page.
    alert = await sendIntoDeleted(page, await openNew(page, `Gone again ${width}`));
    await page.locator('a[title="Tools"]').click();
    await page.locator('[data-page="ToolsWorkshop"]').waitFor();
    await alert.waitFor({ state: 'detached', timeout: 5000 });
    await page.locator('a[title="Chat"]').click();
    await page.locator('[data-page="Conversations"]').waitFor();

    // A next action that works: a new conversation made.
    alert = await sendIntoDeleted(page, await openNew(page, `Gone once more ${width}`));
    await page.locator('.new-conversation').click();
    await page.locator('.workspace-title', { hasText: 'New Conversation' }).waitFor();
    await alert.waitFor({ state: 'detached', timeout: 5000 });
  }
  await context.close();
});

test('a tool test ending while another tool is open stays with its own tool', async () => {
  const { page, context } = await openApp(shared, '/tools');
  await page.setViewportSize({ width: 1280, height: 800 });
  const made = async (name, code) => {
    const id = (await callApi(page, 'create_tool')).body.tool_id;
    assert.equal((await callApi(page, 'update_tool', { tool_id: id, fields: { name, code } })).status, 200);
    return id;
  };
  const a = await made('slow_a', "import time\ntime.sleep(2.5)\nprint('RESULT-OF-A')\n");
  const b = await made('quick_b', "print('RESULT-OF-B')\n");
  await page.reload();
  await page.locator(`[data-tool-id="${a}"]`).click();
  await named(page, 'Tool Name', 'slow_a');
  await page.getByRole('button', { name: 'Test Tool' }).click();
  await page.getByRole('button', { name: 'Testing...' }).first().waitFor();
  // The page learns of the end of A's run from its own poll of the job.
  const ended = page.waitForResponse(
    async (response) =>
      response.url().endsWith('/api/get_job_status') && ['completed', 'failed', 'cancelled'].includes((await response.json().catch(() => ({}))).state),
    { timeout: 30000 },
  );

  await page.locator(`[data-tool-id="${b}"]`).click();
  await named(page, 'Tool Name', 'quick_b');
  // A's run ends while B is open; B shows nothing of it.
  await eventually(async () => (await callApi(page, 'list_jobs', { kind: 'run_tool_test' })).body, {
    done: (jobs) => Array.isArray(jobs) && jobs.length === 0,
    what: "A's test run to end",
    timeoutMs: 30000,
  });
  await ended;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(await page.getByLabel('Test output').textContent(), 'Run a test to see output here.');
  assert.equal(await page.getByTestId('tool-status').textContent(), 'Tool workbench ready.');
  assert.equal(await page.getByRole('button', { name: 'Test Tool' }).isEnabled(), true);
  await screenshot(page, 'tool-b-after-a-ran-1280x800');

  // A shows its own result once opened again.
  await page.locator(`[data-tool-id="${a}"]`).click();
  await page.getByLabel('Test output').filter({ hasText: 'RESULT-OF-A' }).waitFor();
  assert.equal(await page.getByTestId('tool-status').textContent(), 'Tool test completed.');
  await context.close();
});

test('a blank name is never saved: the program answers in words, and the page says them beside the field', async () => {
  const { page, context } = await openApp(shared, '/tools');
  for (const [width, height] of [[1200, 800], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    const tool = (await callApi(page, 'create_tool')).body.tool_id;
    const refused = await callApi(page, 'update_tool', { tool_id: tool, fields: { name: '' } });
    assert.deepEqual([refused.status, refused.body.error.message], [400, 'Give the tool a name before saving.']);

    // Tools: the name field emptied, the code saved: the stored name stays.
    await page.goto(shared.app.origin + '/tools');
    await page.locator(`[data-tool-id="${tool}"]`).click();
    await page.getByLabel('Tool Name').fill('');
    await page.getByText('Give the tool a name before saving.').waitFor();
    await page.getByLabel('Tool code').fill("print('kept')\n");
    await page.getByRole('button', { name: 'Save & Sync Logic' }).click();
    await page.getByTestId('tool-status').getByText('Tool logic saved.', { exact: true }).waitFor();
    await screenshot(page, `tool-blank-name-${width}x${height}`);
    const stored = (await callApi(page, 'list_tools')).body.find((t) => t.id === tool);
    assert.deepEqual([stored.name, stored.code], ['New Tool', "print('kept')\n"]);

    // Agents: saved on request; the refusal shows beside the field and in the status line.
    const agent = (await callApi(page, 'create_agent')).body.agent_id;
    await page.goto(shared.app.origin + '/agents');
    await page.locator(`[data-agent-id="${agent}"]`).click();
    await page.getByLabel('Name', { exact: true }).fill('  ');
    await page.getByText('Give the agent a name before saving.').first().waitFor();
    await screenshot(page, `agent-blank-name-${width}x${height}`);
    assert.equal((await callApi(page, 'list_agents')).body.find((a) => a.id === agent).name, 'New Agent');

    // Supervisors: a new one without a name is refused beside its field, and the grid has no blank card.
    await page.goto(shared.app.origin + '/supervisors');
    await page.getByRole('button', { name: 'Deploy New Node' }).click();
    await page.getByLabel('Domain').fill(`ledger${width}`);
    await page.getByRole('button', { name: 'Deploy Node' }).click();
    await page.getByRole('dialog').getByText('Give the supervisor a name before saving.').waitFor();
    await screenshot(page, `supervisor-blank-name-${width}x${height}`);
    assert.ok((await callApi(page, 'list_supervisors')).body.every((s) => s.name.trim() !== ''));
    await page.keyboard.press('Escape');

    // Planners: the same in their dialog.
    await page.goto(shared.app.origin + '/planners');
    await page.getByRole('button', { name: 'Initialize Planner' }).click();
    await page.getByRole('dialog').getByLabel('Domain Scope').fill(`ledger${width}`);
    await page.getByRole('dialog').getByRole('button', { name: 'Initialize Planner' }).click();
    await page.getByRole('dialog').getByText('Give the planner a name before saving.').waitFor();
    assert.ok((await callApi(page, 'list_planners')).body.every((p) => p.name.trim() !== ''));
    await page.keyboard.press('Escape');

    // Workflows: saved as typed; a blank name stays in the field only.
    const workflow = (await callApi(page, 'create_workflow')).body.workflow_id;
    await page.goto(shared.app.origin + '/workflows');
    await page.locator(`[data-workflow-card="${workflow}"]`).click();
    await page.getByLabel('Workflow name').fill('');
    await page.getByText('Give the workflow a name before saving.').waitFor();
    await page.getByLabel('Workflow description').fill('Runs at night.');
    await eventually(async () => (await callApi(page, 'list_workflows')).body.find((w) => w.id === workflow), {
      done: (w) => w.description === 'Runs at night.',
      what: 'the description saved',
    });
    assert.equal((await callApi(page, 'list_workflows')).body.find((w) => w.id === workflow).name, 'New Workflow');
    await screenshot(page, `workflow-blank-name-${width}x${height}`);
  }
  await context.close();
});

test('direct chat never shows a tool call as its answer: fenced, in prose or after thinking, the run fails in words', async () => {
  const FAILED = 'The model answered with a tool call instead of a reply.';
  const call = '{"name": "search", "arguments": {"query": "ledger totals"}}';
  const cases = [
    { name: 'prose and a json fence', reply: `I will look that up.\n\`\`\`json\n${call}\n\`\`\`` },
    { name: 'a two-backtick fence', reply: `Searching now:\n\`\`json\n${call}\n\`\`` },
    { name: 'thinking, then the call', reply: `<think>The user wants totals; I need a search.</think>\nSure.\n${call}` },
    { name: 'prose around it', reply: `Let me check: ${call} One moment.` },
  ];
  const { page, context } = await openApp(shared, '/');
  await page.setViewportSize({ width: 1280, height: 800 });
  for (const [i, c] of cases.entries()) {
    await rules([TITLE, ROUTED_TO_CHAT, { path: '/api/chat', content: c.reply }]);
    await openNew(page, `Tool call ${i}`);
    await send(page, 'Please say how our weekly ledger totals compare with the month before');
    await page.locator('.reply-message', { hasText: FAILED }).waitFor({ timeout: 30000 }).catch(async (e) => {
      await screenshot(page, 'direct-chat-debug');
      throw new Error(`${c.name}: ${(await page.locator('.message').allTextContents()).join(' | ')}`, { cause: e });
    });
    await page.locator('.run-failure', { hasText: FAILED }).waitFor();
    assert.doesNotMatch(await page.locator('.reply-message').allTextContents().then((t) => t.join('\n')), /"arguments"|ledger totals/, c.name);
    if (i === 0) await screenshot(page, 'direct-chat-tool-call-1280x800');
  }
  await context.close();
});
