// The window's frame in a browser: the head elements, every route inside the layout with its
// title and active sidebar item, the parse report of an unknown path, the blog route, and no
// request that leaves the program.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openApp as openAppAt, sharedProgram } from './harness.mjs';

const shared = sharedProgram();

const ROUTES = [
  { label: 'Chat', path: '/', title: 'Kelvarin', page: 'Conversations' },
  { label: 'Agents', path: '/agents', title: 'Agents Workshop', page: 'AgentsWorkshop' },
  { label: 'Workflows', path: '/workflows', title: 'Workflow Automation', page: 'WorkflowAutomation' },
  { label: 'Tools', path: '/tools', title: 'Tools Workshop', page: 'ToolsWorkshop' },
  { label: 'Computer Control', path: '/computer', title: 'Computer Control', page: 'ComputerControl' },
  { label: 'Supervisors', path: '/supervisors', title: 'Supervisors Workshop', page: 'SupervisorsWorkshop' },
  { label: 'Planners', path: '/planners', title: 'Planners Workshop', page: 'PlannersWorkshop' },
  { label: 'Settings', path: '/settings', title: 'Settings', page: 'Settings' },
];

const openApp = () => openAppAt(shared);

async function expectRoute(page, route) {
  assert.equal(new URL(page.url()).pathname, route.path);
  assert.equal(await page.locator('.window-title').textContent(), route.title);
  assert.equal(await page.locator('[data-page]').getAttribute('data-page'), route.page);
  const classes = await page.locator('aside nav a').evaluateAll((links) => links.map((a) => [a.title, a.className]));
  assert.deepEqual(
    classes,
    ROUTES.map((r) => [r.label, r.label === route.label ? 'nav-link active' : 'nav-link']),
  );
}

test('the head holds the ten elements in order, all served by the program', async () => {
  const { page, record } = await openApp();
  const head = await page.locator('head [data-kelvarin-head]').evaluateAll((nodes) =>
    nodes.map((n) => (n.tagName === 'LINK' ? `link ${n.rel} ${n.getAttribute('href')}` : n.src ? `script ${n.getAttribute('src')}` : 'inline script')),
  );
  assert.deepEqual(head, [
    'link icon /assets/kelvarin.png',
    'link stylesheet /assets/main.css',
    'link stylesheet /assets/tailwind.css',
    'link stylesheet /ajax/libs/prism/1.30.0/themes/prism-tomorrow.min.css',
    'script /ajax/libs/prism/1.30.0/prism.min.js',
    'script /ajax/libs/prism/1.30.0/components/prism-python.min.js',
    'script /ajax/libs/prism/1.30.0/components/prism-c.min.js',
    'script /ajax/libs/prism/1.30.0/components/prism-markdown.min.js',
    'inline script',
    'link stylesheet /assets/material-icons/material-icons.css',
  ]);
  // The highlighter and its grammars load (after the core, in order); the icon font is in use.
  await page.waitForFunction(() => ['python', 'c', 'markdown'].every((l) => Boolean(window.Prism?.languages?.[l])));
  await page.evaluate(() => document.fonts.ready);
  assert.equal(await page.evaluate(() => document.fonts.check('22px "Material Icons"')), true);

  assert.deepEqual(record.failures, []);
  assert.deepEqual(record.console.filter((l) => /Content Security Policy|pageerror/.test(l)), []);
  const foreign = record.requests.filter((url) => !url.startsWith(shared.app.origin + '/'));
  assert.deepEqual(foreign, [], 'every request stays on the program');
});

test('the editor scroll-sync script runs under the content policy', async () => {
  const { page } = await openApp();
  const synced = await page.evaluate(async () => {
    // Styles through the DOM: the policy refuses inline style attributes.
    const area = document.createElement('div');
    area.className = 'code-editor-textarea';
    area.textContent = 'x\n'.repeat(200);
    const pre = document.createElement('pre');
    pre.textContent = 'y\n'.repeat(200);
    for (const el of [area, pre]) Object.assign(el.style, { height: '40px', overflow: 'auto', display: 'block' });
    document.body.append(area, pre);
    const scrolled = new Promise((resolve) => area.addEventListener('scroll', resolve, { once: true }));
    area.scrollTop = 120;
    await scrolled;
    return pre.scrollTop;
  });
  assert.equal(synced, 120);
});

test('every sidebar item leads to its page inside the layout', async () => {
  const { page } = await openApp();
  await expectRoute(page, ROUTES[0]);
  for (const route of [...ROUTES.slice(1), ROUTES[0]]) {
    await page.locator(`aside nav a[title="${route.label}"]`).click();
    await page.locator(`[data-page="${route.page}"]`).waitFor();
    await expectRoute(page, route);
  }
  // History works both ways.
  await page.goBack();
  await page.locator('[data-page="Settings"]').waitFor();
  await expectRoute(page, ROUTES[7]);

  // A reload on a page address comes back to the same page.
  await page.goto(shared.app.origin + '/computer');
  await page.locator('[data-page="ComputerControl"]').waitFor();
  await expectRoute(page, ROUTES[4]);
});

test('the glyphs of the window controls show together, only while the pointer is over them', async () => {
  const { page } = await openApp();
  const glyphs = () =>
    page.locator('.window-glyph').evaluateAll((nodes) => nodes.map((n) => [n.textContent, getComputedStyle(n).visibility]));
  await page.mouse.move(600, 400);
  assert.deepEqual(await glyphs(), [['x', 'hidden'], ['-', 'hidden'], ['+', 'hidden']]);
  await page.getByRole('button', { name: 'Minimise' }).hover();
  assert.deepEqual(await glyphs(), [['x', 'visible'], ['-', 'visible'], ['+', 'visible']]);
  await page.locator('.window-title').hover();
  assert.deepEqual(await glyphs(), [['x', 'hidden'], ['-', 'hidden'], ['+', 'hidden']]);
});

test('an unknown path shows the conversations page and reports the parse failure', async () => {
  const { page, record } = await openApp();
  await page.goto(shared.app.origin + '/agents/x/y');
  await page.locator('[data-page="Conversations"]').waitFor();
  assert.equal(await page.locator('.window-title').textContent(), 'Kelvarin');
  const report = record.console.find((l) => l.startsWith('error: Failed to parse route '));
  assert.ok(report, record.console.join('\n'));
  assert.equal(
    report,
    'error: Failed to parse route Route did not match:\nAttempted Matches:\n' +
      "1) Route 'Conversations' ('/') did not match:\nFound additional trailing segments: agents/x/y\n" +
      "2) Route 'AgentsWorkshop' ('/agents') did not match:\nFound additional trailing segments: x/y\n" +
      "3) Route 'WorkflowAutomation' ('/workflows') did not match:\nStatic segment 'workflows' did not match instead found 'agents'\n" +
      "4) Route 'ToolsWorkshop' ('/tools') did not match:\nStatic segment 'tools' did not match instead found 'agents'\n" +
      "5) Route 'ComputerControl' ('/computer') did not match:\nStatic segment 'computer' did not match instead found 'agents'\n" +
      "6) Route 'SupervisorsWorkshop' ('/supervisors') did not match:\nStatic segment 'supervisors' did not match instead found 'agents'\n" +
      "7) Route 'PlannersWorkshop' ('/planners') did not match:\nStatic segment 'planners' did not match instead found 'agents'\n" +
      "8) Route 'Settings' ('/settings') did not match:\nStatic segment 'settings' did not match instead found 'agents'\n" +
      "9) Route 'Blog' ('/blog/:id') did not match:\nStatic segment 'blog' did not match instead found 'agents'\n",
  );

  // An address that looks like a file name is a page address too.
  await page.goto(shared.app.origin + '/blog/1.5');
  await page.locator('[data-page="Conversations"]').waitFor();
  assert.ok(
    record.console.some((l) => l.endsWith("9) Route 'Blog' ('/blog/:id') did not match:\nDynamic segment '(id:i32)' did not match: invalid digit found in string\n")),
    record.console.join('\n'),
  );
});

test('the blog route stands outside the layout and its links wrap in 32 bits', async () => {
  const { page } = await openApp();
  await page.goto(shared.app.origin + '/blog/2147483647');
  await page.locator('#blog').waitFor();
  assert.equal(await page.locator('.window-frame').count(), 0);
  assert.equal(await page.locator('#blog h1').textContent(), 'This is blog #2147483647!');
  assert.equal(
    await page.locator('#blog p').textContent(),
    'In blog #2147483647, we show how the React router works and how URL parameters can be passed as props to our route components.',
  );
  assert.equal(await page.locator('#blog span').textContent(), ' <---> ');
  await page.getByRole('link', { name: 'Next' }).click();
  await page.getByText('This is blog #-2147483648!').waitFor();
  assert.equal(new URL(page.url()).pathname, '/blog/-2147483648');
  await page.getByRole('link', { name: 'Previous' }).click();
  await page.getByText('This is blog #2147483647!').waitFor();

  await page.goto(shared.app.origin + '/blog/+5');
  await page.getByText('This is blog #5!').waitFor();
  assert.equal(await page.getByRole('link', { name: 'Next' }).getAttribute('href'), '/blog/6');
});

// Leaving a page with unsaved edits by the browser's Back asks first, as a link and a reload do.
test('Back with unsaved edits asks: keeping stays on the page with its edits, discarding goes back', async () => {
  const { page } = await openApp();
  await page.locator('aside nav a[title="Agents"]').click();
  await page.locator('[data-page="AgentsWorkshop"]').waitFor();
  const name = page.getByLabel('Name', { exact: true });
  await name.click();
  await name.fill('Renamed, not saved');
  const dialog = page.getByRole('dialog', { name: 'Discard unsaved changes?' });

  await page.goBack({ waitUntil: 'commit' }).catch(() => {});
  await dialog.waitFor();
  // While asked, the address is the page's own again.
  await page.waitForFunction(() => location.pathname === '/agents');
  await dialog.getByRole('button', { name: 'Keep editing' }).click();
  assert.equal(await name.inputValue(), 'Renamed, not saved');
  assert.equal(await page.locator('[data-page="AgentsWorkshop"]').count(), 1);

  await page.goBack({ waitUntil: 'commit' }).catch(() => {});
  await dialog.getByRole('button', { name: 'Discard' }).click();
  await page.locator('[data-page="Conversations"]').waitFor();
  assert.equal(new URL(page.url()).pathname, '/');
  await page.context().close();
});
