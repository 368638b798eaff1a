// Charts drawn by the program's chart tool, laid out for the width the page shows them at: a bar
// chart with a long title, long names and large values, a chart of forty categories, a pie of
// many entries and a right-to-left title, in replies at 1280x800 and 1920x1080 and in the
// artifact card and inspector. Every text lies inside the chart, no two overlap, each reads at
// 11 px or more, every category is named, value labels stand out from the chart's white.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { CHARTS, assertFits, lookAtChart } from './chart_probe.mjs';
import { openSignedIn, openedProblems, problems, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();
const rules = (list) => shared.fake.setRules(list);
const TITLE = (content) => ({ path: '/api/chat', contains: 'conversation title', content });

function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db'), statement], { encoding: 'utf8' }).trim();
}

async function openApp(width, height) {
  // The entry address signs in once; every later page shares that sign-in.
  const opened = await openSignedIn(shared.browser, shared.app);
  await opened.page.setViewportSize({ width, height });
  await opened.page.locator('[data-page="Conversations"]').waitFor({ timeout: 60000 });
  return opened;
}

/** What a user sees of each chart in `scope`. */
const lookAll = new Function('svgs', `return svgs.map(${lookAtChart});`);
const look = (scope) => scope.locator('.chart-svg > svg').evaluateAll(lookAll);

/** Opens the conversation of `chart`, drawn through the chart tool by the program itself the
 *  first time; resolves with its reply once the chart is laid out for the width it has. */
const drawn = new Map();
async function chartConversation(page, chart) {
  if (!drawn.has(chart.name)) {
    const call = JSON.stringify({ tool: 'charting', input: { chart_type: chart.type, title: chart.title, labels: chart.labels, data: chart.data } });
    await rules([TITLE(`Chart ${chart.name}`), { path: '/api/chat', content: call }]);
    const before = await page.locator('.conversation-row').count();
    await page.locator('.new-conversation').click();
    await page.locator('.conversation-row').nth(before).waitFor();
    await page.locator('.chat-input textarea').fill(`draw the ${chart.name} chart`);
    await page.locator('.chat-input textarea').press('Enter');
    await page.locator('.workspace-title', { hasText: `Chart ${chart.name}` }).waitFor({ timeout: 60000 });
    await page.locator('.reply-message .chart-svg > svg').waitFor({ timeout: 60000 });
    const conv = sql(`SELECT id FROM conversations WHERE title = 'Chart ${chart.name}'`);
    drawn.set(chart.name, { conv, reply: sql(`SELECT id FROM messages WHERE conversation_id = ${conv} AND role = 'assistant'`) });
  } else {
    await page.locator(`.conversation-row[data-conversation-id="${drawn.get(chart.name).conv}"] button`).first().click();
  }
  const selector = `.reply-message[data-message-id="${drawn.get(chart.name).reply}"]`;
  await laidOut(page, selector);
  return page.locator(selector);
}

/** Waits until every chart `selector` finds is shown and laid out for the width it now has. */
async function laidOut(page, selector) {
  await page.waitForFunction(
    (sel) => {
      const svgs = [...document.querySelectorAll(sel)];
      return svgs.length > 0 && svgs.every((svg) => svg.dataset.fitWidth === String(Math.round(svg.getBoundingClientRect().width)));
    },
    `${selector} .chart-svg > svg`,
    { timeout: 60000 },
  );
}

for (const [width, height] of [
  [1280, 800],
  [1920, 1080],
]) {
  test(`at ${width}x${height} every chart reply draws each text inside its box, whole, apart and readable`, async () => {
    const { page, record } = await openApp(width, height);
    for (const chart of CHARTS) {
      const [seen] = await look(await chartConversation(page, chart));
      assertFits(seen, chart, `${width}`);
      await screenshot(page, `chart-fit-${width}-${chart.name}`);
    }
    assert.deepEqual(problems(record), []);
    await page.context().close();
  });
}

test('a chart is laid out again as its column narrows and widens', async () => {
  const { page, record } = await openApp(1280, 800);
  const long = CHARTS[0];
  const reply = await chartConversation(page, long);
  for (const width of [1200, 1366, 1000, 800, 1600]) {
    await page.setViewportSize({ width, height: 800 });
    await laidOut(page, `.reply-message[data-message-id="${drawn.get('long').reply}"]`);
    const [seen] = await look(reply);
    assertFits(seen, long, `${width}`, { named: [] });
    if (width === 1200) await screenshot(page, 'chart-fit-1200-long');
  }
  assert.deepEqual(problems(record), []);
  await page.context().close();
});

test('in the artifact card and the inspector at 1280x800 a long chart keeps every text inside', async () => {
  const { page, record } = await openApp(1280, 800);
  const long = CHARTS[0];
  await chartConversation(page, long);
  const { conv } = drawn.get('long');
  const svg = sql(`SELECT content FROM messages WHERE conversation_id = ${conv} AND role = 'assistant'`).replace(/^---CHART_SVG---\n/, '');
  mkdirSync(join(shared.app.dir, 'kelvarin_files'), { recursive: true });
  writeFileSync(join(shared.app.dir, 'kelvarin_files', 'long.svg'), svg);
  sql(`INSERT INTO artifacts (id, conversation_id, kind, label, file_path, content_type) VALUES (940101, ${conv}, 'image', 'long.svg', 'kelvarin_files/long.svg', 'image/svg+xml')`);
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${conv}"] button`).first().click();
  const card = page.locator('[data-artifact="940101"]');
  await laidOut(page, '[data-artifact="940101"] .artifact-chart');
  await card.getByRole('button', { name: 'Open Session' }).click();
  const inspector = page.locator('.artifact-workbench');
  await laidOut(page, '.artifact-workbench');
  for (const [name, scope] of [
    ['card', card],
    ['inspector', inspector],
  ]) {
    const [seen] = await look(scope);
    assertFits(seen, long, name, { named: [] });
  }
  await inspector.scrollIntoViewIfNeeded();
  await screenshot(page, 'chart-fit-1280-inspector');
  assert.deepEqual(openedProblems(record), []);
  await page.context().close();
});

// A picture that is not one of the program's charts: its texts are placed by x and y, white on a
// dark box. They are enlarged where they are; nothing of it is moved or recoloured.
test('an SVG artifact that is no chart keeps its places and colours, its text enlarged in place', async () => {
  const { page, record } = await openApp(1280, 800);
  await chartConversation(page, CHARTS[0]);
  const { conv } = drawn.get('long');
  const diagram =
    '<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="600" viewBox="0 0 1200 600">' +
    '<rect x="100" y="100" width="400" height="200" fill="#1e3a8a"/>' +
    '<text x="300" y="200" text-anchor="middle" fill="#ffffff" style="font-size:12px">Gateway</text>' +
    '<text x="800" y="200" fill="#111827" style="font-size:12px">Worker pool</text></svg>';
  mkdirSync(join(shared.app.dir, 'kelvarin_files'), { recursive: true });
  writeFileSync(join(shared.app.dir, 'kelvarin_files', 'diagram.svg'), diagram);
  sql(`INSERT INTO artifacts (id, conversation_id, kind, label, file_path, content_type) VALUES (940102, ${conv}, 'image', 'diagram.svg', 'kelvarin_files/diagram.svg', 'image/svg+xml')`);
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${conv}"] button`).first().click();
  await laidOut(page, '[data-artifact="940102"] .artifact-chart');
  const texts = await page.locator('[data-artifact="940102"] .chart-svg > svg').evaluate((svg) => ({
    plot: svg.querySelectorAll('.chart-plot').length,
    texts: [...svg.querySelectorAll('text')].map((t) => ({
      at: [t.getAttribute('x'), t.getAttribute('y'), t.getAttribute('transform')],
      fill: t.getAttribute('fill'),
      px: Number.parseFloat(getComputedStyle(t).fontSize) * svg.getScreenCTM().a,
    })),
  }));
  assert.equal(texts.plot, 0);
  assert.deepEqual(
    texts.texts.map((t) => [t.at, t.fill]),
    [
      [['300', '200', null], '#ffffff'],
      [['800', '200', null], '#111827'],
    ],
  );
  for (const t of texts.texts) assert.ok(t.px >= 11, JSON.stringify(texts));
  assert.deepEqual(openedProblems(record), []);
  await page.context().close();
});
