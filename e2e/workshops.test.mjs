// The agents and tools workshops on the real program: a python tool is made, edited and saved,
// its saved cases pass and fail, a looping draft is stopped at the limit, a draft cannot read the
// database, versions are published, compared and restored, typing at speed stores exactly what
// was typed, and an agent's model, tools, preamble and pre-flight check work end to end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { callApi, editorText, eventually, openApp, openedProblems, screenshot, sharedProgram } from './harness.mjs';

// Read by every test run of the program started below.
process.env.KELVARIN_TOOL_TEST_TIMEOUT_MS = '4000';
const shared = sharedProgram({ fake: { models: ['fake-model:latest', 'other-model:7b'] } });

const status = (page) => page.getByTestId('tool-status');
const editor = (page) => page.getByLabel('Tool code');

async function storedTool(page, id) {
  const tools = await callApi(page, 'list_tools');
  return tools.body.find((t) => t.id === id);
}

test('tools workshop: create, edit, test, version and type at speed', async () => {
  const { page, record } = await openApp(shared, '/tools');
  await page.setViewportSize({ width: 1400, height: 1000 });
  const before = (await callApi(page, 'list_tools')).body.map((t) => t.id);
  await page.getByRole('button', { name: 'New Tool' }).click();
  const created = await eventually(
    async () => (await callApi(page, 'list_tools')).body.filter((t) => !before.includes(t.id)),
    { done: (list) => list.length === 1, timeoutMs: 15000 },
  );
  const id = created[0].id;
  assert.equal(created[0].language, 'python');
  await page.locator(`[data-tool-id="${id}"]`).click();
  await assert.doesNotReject(page.getByLabel('Tool Name').waitFor());
  assert.equal(await page.getByLabel('Tool Name').inputValue(), 'New Tool');
  assert.equal(await page.getByLabel('Language').inputValue(), 'python');

  // Code edited in the editor and saved.
  await page.getByLabel('Tool Name').fill('greeter');
  const greeter = "import sys\nprint('hello ' + ' '.join(sys.argv[1:]))\n";
  await editor(page).fill(greeter);
  await page.getByRole('button', { name: 'Save & Sync Logic' }).click();
  await assert.doesNotReject(status(page).getByText('Tool logic saved.', { exact: true }).waitFor());
  const saved = await eventually(() => storedTool(page, id), { done: (t) => t.code === greeter && t.name === 'greeter', timeoutMs: 15000 });
  assert.equal(saved.language, 'python');

  // A saved case whose expectation holds, then one whose expectation does not.
  const cases = [
    { name: 'greets', input: 'big   world', expected: 'hello big world', verdict: 'Tool test passed expected match.', word: 'pass' },
    { name: 'farewell', input: 'x', expected: 'goodbye', verdict: 'Tool test failed expected match.', word: 'fail' },
  ];
  for (const c of cases) {
    // A loaded case would be updated: start a new one.
    const clear = page.getByRole('button', { name: 'Clear' });
    if (await clear.count()) await clear.click();
    await page.getByPlaceholder('Case name').fill(c.name);
    await page.getByPlaceholder('Type a sample query or tool input to simulate a real run').fill(c.input);
    await page.getByPlaceholder('Expected output contains...').fill(c.expected);
    await page.getByRole('button', { name: 'Save Case' }).click();
    await status(page).getByText('Test case saved.', { exact: true }).waitFor();
    await page.getByRole('button', { name: new RegExp(`^${c.name}`) }).click();
    await status(page).getByText(`Loaded test case: ${c.name}`, { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Test Tool' }).click();
    await status(page).getByText(c.verdict, { exact: true }).waitFor({ timeout: 60000 });
    const output = await page.getByLabel('Test output').textContent();
    assert.match(output, c.word === 'pass' ? /^Expectation: PASS\nExpected substring found: hello big world\n\nhello big world/ : /^Expectation: FAIL\nMissing expected substring: goodbye/);
    const row = page.locator('[data-case-id]').filter({ hasText: c.name });
    await row.locator('[data-last-status]').getByText(c.word, { exact: true }).waitFor();
  }
  await page.getByLabel('Test output').scrollIntoViewIfNeeded();
  await screenshot(page, 'tools-test-panel');
  await page.getByLabel('Saved Cases').scrollIntoViewIfNeeded();
  await screenshot(page.getByTestId('tool-editor'), 'tools-saved-cases');

  // A draft that loops for ever is stopped at the limit.
  await page.getByRole('button', { name: 'Clear' }).click();
  await editor(page).fill('while True:\n    pass\n');
  await page.getByRole('button', { name: 'Test Tool' }).click();
  await page.getByRole('button', { name: 'Testing...' }).first().waitFor();
  await status(page).getByText('Tool test failed.', { exact: true }).waitFor({ timeout: 60000 });
  assert.equal(await page.getByLabel('Test output').textContent(), 'Test Error: Tool test timed out after 4000 ms');

  // The program's database is not within the draft's reach by a relative path.
  await editor(page).fill("print(open('kelvarin.db', 'rb').read(16))\n");
  await page.getByPlaceholder('Expected output contains...').fill('SQLite format');
  await page.getByRole('button', { name: 'Test Tool' }).click();
  await status(page).getByText('Tool test failed expected match.', { exact: true }).waitFor({ timeout: 60000 });
  assert.match(await page.getByLabel('Test output').textContent(), /FileNotFoundError/);

  // A version published, the code changed, the two compared, the first restored.
  await editor(page).fill("print('v1')\n");
  await page.getByRole('button', { name: 'Publish Version' }).click();
  await status(page).getByText('Snapshot published and logic synced.', { exact: true }).waitFor();
  await editor(page).fill("print('v2')\n");
  await page.getByRole('button', { name: 'Save & Sync Logic' }).click();
  await status(page).getByText('Tool logic saved.', { exact: true }).waitFor();
  await eventually(() => storedTool(page, id), { done: (t) => t.code === "print('v2')\n", timeoutMs: 15000 });
  const versionRow = page.locator('[data-version-id]').first();
  await versionRow.click();
  await page.getByLabel('Selected Snapshot').getByText("print('v1')").waitFor();
  // The pane follows the draft once typing pauses.
  await eventually(() => page.getByLabel('Current Logic').textContent(), {
    done: (text) => text === "print('v2')\n",
    what: 'the Current Logic pane showing the saved draft',
    timeoutMs: 5000,
  });
  await page.getByRole('button', { name: 'Rollback to Snapshot' }).scrollIntoViewIfNeeded();
  await screenshot(page, 'tools-versions-compare');
  await page.getByRole('button', { name: 'Rollback to Snapshot' }).click();
  await eventually(() => editorText(editor(page)), { done: (code) => code === "print('v1')\n", timeoutMs: 15000 });
  const restored = await eventually(() => storedTool(page, id), { done: (t) => t.code === "print('v1')\n", timeoutMs: 15000 });
  assert.match(restored.version, /^snapshot-\d{14}$/);
  // The pill reads synced: the next save keeps the restored code.
  await page.getByText('Synced', { exact: true }).waitFor();

  // 200 characters typed at 5 ms intervals store exactly the typed text, leading blanks included.
  const typed = '  ' + 'abcdefghij0123456789 '.repeat(10).slice(0, 198);
  assert.equal(typed.length, 200);
  const description = page.getByLabel('Description');
  await description.fill('');
  await description.pressSequentially(typed, { delay: 5 });
  const stored = await eventually(() => storedTool(page, id), { done: (t) => t.description === typed, timeoutMs: 15000 });
  assert.equal(stored.name, 'greeter');
  assert.equal(stored.code, "print('v1')\n");

  await page.getByLabel('Tool Name').scrollIntoViewIfNeeded();
  await screenshot(page, 'tools-library-editor');
  await page.getByRole('button', { name: 'Fullscreen editor' }).click();
  await page.getByTestId('tool-code-fullscreen').getByText('greeter.python').waitFor();
  await page.waitForFunction(() => document.getAnimations().length === 0);
  await screenshot(page, 'tools-editor-fullscreen');
  assert.deepEqual(openedProblems(record), []);
});

test('agents workshop: model, tools, preamble, pre-flight and versions', async () => {
  const { page, record } = await openApp(shared, '/agents');
  await page.setViewportSize({ width: 1400, height: 1100 });
  // A tool to link, made before the page lists the tools.
  const tool = (await callApi(page, 'create_tool')).body.tool_id;
  await callApi(page, 'update_tool', { tool_id: tool, fields: { name: 'e2e-linker' } });
  const before = (await callApi(page, 'list_agents')).body.map((a) => a.id);
  await page.reload();
  await page.locator('[data-page="AgentsWorkshop"]').waitFor();
  await page.getByRole('button', { name: 'Custom Agent' }).click();
  const created = await eventually(
    async () => (await callApi(page, 'list_agents')).body.filter((a) => !before.includes(a.id)),
    { done: (list) => list.length === 1, timeoutMs: 15000 },
  );
  const id = created[0].id;
  await page.locator(`[data-agent-id="${id}"]`).click();
  await page.getByLabel('Name', { exact: true }).waitFor();
  assert.equal(await page.getByLabel('Name', { exact: true }).inputValue(), 'New Agent');

  const agentStatus = page.getByTestId('agent-status');
  const stored = async () => (await callApi(page, 'list_agents')).body.find((a) => a.id === id);

  // Model changed and preamble edited, saved together.
  await page.getByLabel('Model Assignment').selectOption('other-model:7b');
  await page.getByLabel('Preamble', { exact: true }).fill('  You are {{role}}.');
  await page.getByText('Draft Configuration', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Save & Deploy Preamble' }).click();
  await agentStatus.getByText('Agent configuration saved.', { exact: true }).waitFor();
  const saved = await eventually(stored, { done: (a) => a.model === 'other-model:7b', timeoutMs: 15000 });
  assert.equal(saved.instructions, '  You are {{role}}.');
  assert.equal(saved.name, 'New Agent');
  await page.getByText('Synced', { exact: true }).waitFor();

  // Pre-flight panel.
  await page.getByRole('button', { name: 'Run Test' }).click();
  await agentStatus.getByText('Pre-flight check completed.', { exact: true }).waitFor();
  assert.equal(
    await page.getByTestId('preflight-report').textContent(),
    'Syntax Check: Valid\nLength: 19 characters\nDetected template variables ({{...}}). Ensure these are populated at runtime.\nAgent instructions are ready for deployment.',
  );
  await page.getByTestId('preflight').getByText('Ready', { exact: true }).waitFor();

  // A tool linked, then unlinked.
  await page.getByRole('button', { name: 'Add Tool' }).hover();
  await page.getByRole('menuitem', { name: 'e2e-linker' }).click();
  await agentStatus.getByText('Tool assignment added.', { exact: true }).waitFor();
  await page.locator('[data-tool-chip="e2e-linker"]').waitFor();
  assert.deepEqual((await stored()).tools, ['e2e-linker']);
  await page.getByText('1 tools', { exact: true }).waitFor();

  // A version published; its snapshot compared.
  await page.getByRole('button', { name: 'Publish to Marketplace' }).click();
  await agentStatus.getByText('Snapshot published.', { exact: true }).waitFor();
  await page.locator('[data-version-id]').first().click();
  await page.getByLabel('Selected Snapshot').getByText('"name":"New Agent"').waitFor();
  assert.match(await page.getByTestId('agent-version').textContent(), /^vsnapshot-\d{14}$/);
  await screenshot(page, 'agents-details');
  await page.getByTestId('agent-editor').scrollIntoViewIfNeeded();
  await page.evaluate(() => document.querySelector('[data-page]').scrollTo(0, 0));
  await screenshot(page, 'agents-identity');

  await page.getByRole('button', { name: 'Remove e2e-linker' }).click();
  await agentStatus.getByText('Tool assignment removed.', { exact: true }).waitFor();
  await page.locator('[data-tool-chip="e2e-linker"]').waitFor({ state: 'detached' });
  assert.deepEqual((await stored()).tools, []);
  assert.deepEqual(openedProblems(record), []);
});
