// The Settings page against the real program: each field is saved when changed and the engine
// then uses the new model (the fake model server records the model each request names); the
// runtime health check reports its score without Python and with the model server down.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { callApi, eventually, openApp, problems, recordPage, screenshot, sharedProgram, startKelvarin } from './harness.mjs';

const shared = sharedProgram({ fake: { models: ['qwen2.5:7b-instruct', 'other-model:latest'] } });

function unexpected(record) {
  return problems(record).filter((p) => !p.endsWith('net::ERR_ABORTED'));
}

async function settings(page) {
  const { status, body } = await callApi(page, 'get_all_settings');
  assert.equal(status, 200);
  return body;
}

/** The health report's tile of one check. */
const healthTile = (page, title) => page.locator(`[data-health] [data-metric-tile="${title}"]`);

async function healthShown(page) {
  await healthTile(page, 'Ollama').waitFor({ timeout: 30000 });
  return {
    score: await page.locator('[data-score]').textContent(),
    headline: await page.locator('[data-headline]').textContent(),
    card: async (title) => ({
      status: await healthTile(page, title).locator('[data-badge="status"]').textContent(),
      value: await healthTile(page, title).locator('[data-tile-value]').textContent(),
      detail: await healthTile(page, title).locator('[data-tile-caption]').textContent(),
    }),
  };
}

test('each field is saved when changed, and the engine uses the newly chosen model', async () => {
  const { page, context, record } = await openApp(shared, '/settings');
  try {
    await page.getByText('Checking local runtime health...').first().waitFor();
    const health = await healthShown(page);
    assert.match(await page.locator('[data-last-check]').textContent(), /^Last check: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC/);
    assert.equal((await health.card('Ollama')).status, 'reachable');

    await page.locator('select[data-field="default_chat_model"]').selectOption('other-model:latest');
    await page.locator('select[data-field="title_generator_model"]').selectOption('other-model:latest');
    const fields = [
      ['max_iterations', '7'],
      ['tool_timeout_ms', '30000'],
      ['model_timeout_ms', '60000'],
    ];
    for (const [key, value] of fields) {
      const field = page.locator(`input[data-field="${key}"]`);
      await field.fill(value);
      await field.press('Tab');
    }
    const expected = { default_chat_model: 'other-model:latest', title_generator_model: 'other-model:latest', max_iterations: '7', tool_timeout_ms: '30000', model_timeout_ms: '60000' };
    await eventually(
      async () => {
        const stored = await settings(page);
        return Object.fromEntries(Object.keys(expected).map((k) => [k, stored[k]]));
      },
      { done: (now) => JSON.stringify(now) === JSON.stringify(expected), what: 'the stored settings', timeoutMs: 10000 },
    );
    await page.locator('[data-summary] [data-metric-tile="Runtime Model"] [data-tile-value]').getByText('other-model:latest').waitFor();

    // The engine reads the setting when it next needs a model: a message sent in the chat.
    await fetch(shared.fake.url + '/_fake/reset', { method: 'POST' });
    const chat = await context.newPage();
    const chatRecord = recordPage(chat);
    await chat.goto(shared.app.origin + '/');
    await chat.locator('.chat-input textarea').fill('hello there');
    await chat.locator('.chat-input textarea').press('Enter');
    await chat.locator('.reply-message').first().waitFor({ timeout: 120000 });
    await chat.close();
    assert.deepEqual(unexpected(chatRecord), []);
    const requests = await (await fetch(shared.fake.url + '/_fake/requests')).json();
    const models = requests.filter((r) => r.path === '/api/chat').map((r) => JSON.parse(r.body).model);
    assert.ok(models.length > 0);
    assert.deepEqual([...new Set(models)], ['other-model:latest']);

    // A stored model the server does not list stays the selected one.
    await fetch(shared.fake.url + '/_fake/rules', { method: 'POST', body: JSON.stringify({ rules: [], models: ['qwen2.5:7b-instruct'] }) });
    await page.getByRole('button', { name: 'Refresh Health' }).click();
    const select = page.locator('select[data-field="default_chat_model"]');
    await select.locator('option', { hasText: 'other-model:latest (not installed)' }).waitFor({ state: 'attached' });
    assert.equal(await select.inputValue(), 'other-model:latest');
    await healthTile(page, 'Selected Runtime Model').locator('[data-badge="status"]').getByText('missing').waitFor();
    await screenshot(page, 'settings-saved');
    await healthTile(page, 'Ollama').scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-cards');
    await page.locator('[data-page]').evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await screenshot(page, 'settings-bottom');
    assert.deepEqual(unexpected(record), []);
  } finally {
    await context.close();
  }
});

test('a refused value keeps its field, says why under it, and is not stored', async () => {
  const { page, context, record } = await openApp(shared, '/settings');
  try {
    const before = await settings(page);
    const cases = [
      ['max_iterations', '-5', 'Maximum tool iterations must be a whole number from 1 to 50.'],
      ['tool_timeout_ms', '12', 'Tool timeout must be a whole number of milliseconds from 1000 to 300000 (1 second to 5 minutes).'],
      ['model_timeout_ms', '0', 'Model timeout must be a whole number of milliseconds from 1000 to 600000 (1 second to 10 minutes).'],
    ];
    for (const [key, value, message] of cases) {
      const field = page.locator(`input[data-field="${key}"]`);
      await field.fill(value);
      await field.press('Tab');
      await page.locator(`[data-refusal="${key}"]`).getByText(message, { exact: true }).waitFor();
      assert.equal(await field.inputValue(), value);
      assert.equal(await field.getAttribute('aria-invalid'), 'true');
    }
    await screenshot(page, 'settings-refused');
    for (const [width, height] of [[1200, 800], [1280, 800], [1680, 1050]]) {
      await page.setViewportSize({ width, height });
      await page.locator('[data-refusal="max_iterations"]').scrollIntoViewIfNeeded();
      await screenshot(page, `settings-refused-${width}`);
    }
    const after = await settings(page);
    for (const [key] of cases) assert.equal(after[key], before[key], key);

    // A good value clears the message and is stored.
    const field = page.locator('input[data-field="max_iterations"]');
    await field.fill('12');
    await field.press('Tab');
    await page.locator('[data-refusal="max_iterations"]').waitFor({ state: 'detached' });
    assert.equal((await settings(page)).max_iterations, '12');
    // Only the refused saves failed (each also noted by the browser), and no banner took them.
    const loadRefused = 'error: Failed to load resource: the server responded with a status of 400 (Bad Request)';
    const problemsSeen = unexpected(record);
    assert.deepEqual(problemsSeen.filter((p) => !p.endsWith('/api/save_setting 400') && p !== loadRefused), []);
    assert.equal(problemsSeen.filter((p) => p.endsWith('/api/save_setting 400')).length, cases.length);
    assert.equal(await page.locator('[role="alert"]:not([data-refusal])').count(), 0);
  } finally {
    await context.close();
  }
});

test('the health check gives its score without Python and with the model server down', async () => {
  const empty = mkdtempSync(join(tmpdir(), 'kelvarin-nopath-'));
  const cases = [
    // No interpreter on the search path (protoc cannot be found there either).
    { name: 'no-python', modelUrl: shared.fake.url, score: '4/5', headline: 'protoc is missing. Build and generation flows will stay blocked until it is available.' },
    { name: 'server-down', modelUrl: 'http://127.0.0.1:9', score: '1/5', headline: 'Ollama is offline. Start it before expecting chat or orchestration to run.' },
  ];
  try {
    for (const c of cases) {
      await fetch(shared.fake.url + '/_fake/rules', { method: 'POST', body: JSON.stringify({ rules: [], models: ['qwen2.5:7b-instruct'] }) });
      const app = await startKelvarin({ modelUrl: c.modelUrl, env: { PATH: empty, KELVARIN_PYTHON: '', PROTOC: '' } });
      try {
        const { page, context, record } = await openApp({ browser: shared.browser, app }, '/settings');
        const health = await healthShown(page);
        assert.equal(health.score, c.score, c.name);
        assert.equal(health.headline, c.headline, c.name);
        assert.deepEqual(await health.card('Python Extensions'), {
          status: 'optional',
          value: 'python (optional, not found)',
          detail: 'Python is not required for core use, but some advanced extension tools will stay unavailable until it is installed.',
        });
        if (c.name === 'server-down') {
          const ollama = await health.card('Ollama');
          assert.equal(ollama.status, 'offline');
          assert.equal(ollama.detail, 'Endpoint: http://127.0.0.1:9. Start Ollama, then refresh this panel.');
          const open = await page.locator('[data-checklist-item][data-done="false"]').evaluateAll((items) => items.map((i) => i.getAttribute('data-checklist-item')));
          assert.deepEqual(open, ['Ollama reachable', 'Runtime model installed', 'protoc detected', 'Utility model ready']);
        }
        await screenshot(page, 'settings-' + c.name);
        assert.deepEqual(unexpected(record), []);
        await context.close();
      } finally {
        await app.stop();
      }
    }
  } finally {
    rmSync(empty, { recursive: true, force: true });
  }
});
