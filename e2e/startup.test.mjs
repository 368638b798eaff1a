// Start-up screens of the real program: the loading screen while a slow model server holds the
// model list, the error screen with the whole chain for an unusable database file, and the retry
// that reaches the layout once the cause is gone.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage, startFakeModelServer, startKelvarin } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

/** Holds an exclusive lock on `file` until release() (SQLite's busy wait keeps start-up waiting). */
async function lockDatabase(file) {
  const holder = spawn(
    '/usr/bin/python3',
    ['-c', "import sqlite3,sys; c=sqlite3.connect(sys.argv[1], isolation_level=None); c.execute('BEGIN EXCLUSIVE'); print('locked', flush=True); sys.stdin.read()", file],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  const exited = new Promise((resolve) => holder.on('exit', resolve));
  return { release: () => (holder.stdin.end(), exited) };
}

test('loading screen shows while start-up waits for the database, then the layout', async () => {
  // Start-up waits on the database, held locked here as long as the test needs.
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-'));
  const lock = await lockDatabase(join(dir, 'kelvarin.db'));
  const app = await startKelvarin({ modelUrl: fake.url, cwd: dir, untilReady: false });
  try {
    const { page, record } = await openPage(browser);
    await page.goto(app.entryUrl);
    await page.getByText('KELVARIN', { exact: true }).waitFor();
    await page.getByText('Initializing System').waitFor();
    await page.getByText('Version 1.0.0 LTS').waitFor();
    assert.equal(await page.locator('.loading-bar').count(), 1);

    // Before start-up ends, operations that need the database are refused as not ready.
    const early = await page.evaluate(async () => {
      const r = await fetch('/api/get_all_settings', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: '{}',
      });
      return { status: r.status, body: await r.json() };
    });
    assert.equal(early.status, 503);
    assert.deepEqual(early.body, {
      error: { message: 'the database has not finished starting', type: 'not_ready', code: 503 },
    });

    assert.equal(await page.locator('.window-frame').count(), 0);
    await lock.release();
    await page.locator('.window-frame').waitFor({ timeout: 60000 });
    assert.equal(await page.locator('.window-title').textContent(), 'Kelvarin');
    await app.child.waitForLine(/^✅ Database resource initialization successful!$/);
    assert.ok(record.console.filter((l) => l === 'log: 🏗️  App component rendering...').length >= 2);
    const started = app.child.lines.indexOf('🛠️  Database resource initialization started...');
    assert.ok(started >= 0 && started < app.child.lines.indexOf('✅ Database resource initialization successful!'));
  } finally {
    await lock.release();
    await app.stop();
    await fake.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('an unusable database file shows the whole error chain; retry after the repair reaches the layout', async () => {
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-'));
  // A directory where the database file should be: SQLite cannot open it.
  mkdirSync(join(dir, 'kelvarin.db'));
  const app = await startKelvarin({ modelUrl: fake.url, cwd: dir, untilReady: false });
  try {
    const { page } = await openPage(browser);
    await page.goto(app.entryUrl);
    await page.getByText('Database Initialization Failed').waitFor();
    await page
      .getByText('The application encountered an error while setting up the local runtime. The message below includes the failing stage so it is easier to repair.')
      .waitFor();
    const failure = await page.locator('pre').textContent();
    const failureLine = await app.child.waitForLine(/^❌ Database resource initialization failed: /);
    const startLine = app.child.lines.indexOf('🛠️  Database resource initialization started...');
    assert.ok(startLine >= 0 && startLine < app.child.lines.indexOf(failureLine), app.child.lines.join('\n'));
    const outermost = failureLine.replace('❌ Database resource initialization failed: ', '');
    // The screen shows the chain: the console's outermost message followed by its causes.
    assert.ok(failure.startsWith(`${outermost}: `), `screen: ${failure}\nconsole: ${outermost}`);
    assert.ok(failure.split(': ').length >= 2);

    // Retry while the cause persists: the new failure replaces the old one.
    const before = app.child.count(/^🛠️  Database resource initialization started\.\.\.$/);
    await page.getByRole('button', { name: 'Retry Initialization' }).click();
    await app.child.waitForLine(/^❌ Database resource initialization failed: /, { after: app.child.lines.indexOf(failureLine) + 1 });
    await page.getByText('Database Initialization Failed').waitFor();
    assert.equal(app.child.count(/^🛠️  Database resource initialization started\.\.\.$/), before + 1);

    rmSync(join(dir, 'kelvarin.db'), { recursive: true });
    await page.getByRole('button', { name: 'Retry Initialization' }).click();
    await page.locator('.window-frame').waitFor({ timeout: 30000 });
    await app.child.waitForLine(/^✅ Database resource initialization successful!$/);
    assert.equal(await page.locator('[data-page]').getAttribute('data-page'), 'Conversations');
  } finally {
    await app.stop();
    await fake.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

// A page keeps connections alive between its polls; SIGTERM still ends the program at once
// (it took about two seconds while those connections timed out). A kept-alive connection waits
// 5 s for its next request, so a stop that waited on one takes longer than that; the ceiling
// stays well below it and well above a clean stop on a loaded machine (about 1 s seen).
test('--serve stops promptly on SIGTERM while a page holds connections', async () => {
  const fake = await startFakeModelServer();
  const app = await startKelvarin({ modelUrl: fake.url });
  try {
    const { page, context } = await openPage(browser);
    await page.goto(app.entryUrl);
    await page.locator('#main').waitFor({ state: 'attached' });
    const start = Date.now();
    const { code } = await app.stop();
    const took = Date.now() - start;
    assert.equal(code, 0);
    assert.ok(took < 4000, `stopping took ${took} ms`);
    await context.close();
  } finally {
    await app.stop();
    await fake.stop();
  }
});
