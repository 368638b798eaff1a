// The Conversations page against the real program and the fake model server: the empty state,
// sending with its pending message, thinking state and stored reply, a reload during a send,
// chart and search replies, attachments through the file routes, deleting a conversation with its
// files, the trace panel with its filters and a failed synthesis, the header's decision chips, and the
// failure paths.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { chartTextSizes, eventually, openedProblems, openSignedIn, problems, sharedProgram, startKelvarin } from './harness.mjs';

const shared = sharedProgram();
const SHOTS = process.env.KELVARIN_SHOTS;

const rules = (list) => shared.fake.setRules(list);
const release = () => shared.fake.release();

const TITLE = (content) => ({ path: '/api/chat', contains: 'conversation title', content });

/** Runs SQL on the program's database file (WAL mode lets it run beside the program). */
function sql(statement) {
  return execFileSync('sqlite3', [join(shared.app.dir, 'kelvarin.db'), statement], { encoding: 'utf8' }).trim();
}

async function openApp() {
  const opened = await openSignedIn(shared.browser, shared.app);
  await opened.page.setViewportSize({ width: 1600, height: 1000 });
  await opened.page.locator('[data-page="Conversations"]').waitFor({ timeout: 60000 });
  return opened;
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

async function newConversation(page) {
  const before = await page.locator('.conversation-row').count();
  await page.locator('.new-conversation').click();
  await page.locator('.conversation-row').nth(before).waitFor();
  await page.locator('.workspace-label', { hasText: 'Conversation Workspace' }).waitFor();
}

async function send(page, text) {
  await page.locator('.chat-input textarea').fill(text);
  await page.locator('.chat-input textarea').press('Enter');
}

const replies = (page) => page.locator('.reply-message');

/** A conversation holding one stored reply, opened in the page. */
async function openStored(page, id, reply) {
  sql(
    `INSERT INTO conversations (id, title, updated_at) VALUES (${id}, 'Stored ${id}', '2999-12-31 00:00:00');` +
      `INSERT INTO messages (id, conversation_id, role, content) VALUES (${id}1, ${id}, 'user', 'show me');` +
      `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${id}2, ${id}, 'assistant', '${reply.replaceAll("'", "''")}', '2999-12-31 00:00:01');`,
  );
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${id}"] button`).first().click();
  await replies(page).first().waitFor();
}

test('an empty database shows the welcome state, the idle trace and the system load', async () => {
  const { page } = await openApp();
  assert.equal(await page.locator('.workspace-label').textContent(), 'Ready to Start');
  assert.equal(await page.locator('.workspace-title').textContent(), 'New Conversation');
  assert.match(await page.locator('.workspace-subtitle').textContent(), /^Type anything below and Kelvarin will create a conversation/);
  assert.deepEqual(await page.locator('.workspace-chips span').allTextContents(), ['Trace idle']);
  assert.equal(await page.locator('.empty-conversation h2').textContent(), 'Start a conversation and let Kelvarin route the work.');
  assert.deepEqual(await page.locator('.suggestion > div:first-child').allTextContents(), ['Research something', 'Plan a workflow', 'Use a tool']);
  assert.equal(await page.locator('.trace-empty h4').textContent(), 'No runs yet');
  assert.equal(await page.locator('.composer-status').textContent(), 'radarA new conversation will be created automatically when you send.');
  // No GPU tool on this machine: the gauge reads the system load at 0%.
  await page.locator('.gpu-label').waitFor();
  assert.equal(await page.locator('.gpu-label').textContent(), 'System Load');
  assert.equal(await page.locator('.gpu-percent').textContent(), '0%');
  // A suggestion fills the composer, replacing what was typed, and sends nothing.
  await page.locator('.chat-input textarea').fill('typed');
  await page.locator('.suggestion', { hasText: 'Use a tool' }).click();
  // The composer takes the text in the render after the click.
  const suggested = 'Generate a simple bar chart from the values 4, 8, and 12 with labels A, B, and C.';
  await page.waitForFunction((text) => document.querySelector('.chat-input textarea').value === text, suggested, { timeout: 5000 });
  assert.equal(await page.locator('.conversation-row').count(), 0);
  await shot(page, 'empty');
  await page.context().close();
});

test('"hi" and Enter: the pending bubble at once, the thinking state, the stored reply and the generated title; a second Enter sends nothing', async () => {
  await rules([TITLE('Friendly Greeting'), { path: '/api/chat', content: 'Hello! How can I help?', hold: true, times: 1 }, { path: '/api/chat', content: 'Hello! How can I help?' }]);
  const { page } = await openApp();
  const conversations = Number(sql('SELECT COUNT(*) FROM conversations'));
  await send(page, 'hi');
  const pending = page.locator('.user-message', { hasText: 'hi' });
  // The model holds its reply, so the bubble must show before any answer could.
  await pending.waitFor({ timeout: 15000 });
  await page.locator('.thinking-bubble').waitFor();
  assert.equal(await page.locator('.send-button').isDisabled(), true);
  await shot(page, 'thinking');
  // A second message while the first is in the engine: Enter and the button do nothing.
  await page.locator('.chat-input textarea').fill('again');
  await page.locator('.chat-input textarea').press('Enter');
  assert.equal(await page.locator('.chat-input textarea').inputValue(), 'again');
  await release();
  await replies(page).filter({ hasText: 'Hello! How can I help?' }).waitFor();
  await page.locator('.thinking-bubble').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.user-message').count(), 1);
  await page.locator('.workspace-title', { hasText: 'Friendly Greeting' }).waitFor();
  assert.equal(await page.locator('.conversation-row .conversation-title').first().textContent(), 'Friendly Greeting');
  assert.equal(Number(sql('SELECT COUNT(*) FROM conversations')), conversations + 1);
  const conv = sql("SELECT id FROM conversations WHERE title = 'Friendly Greeting'");
  assert.equal(sql(`SELECT group_concat(role || ':' || substr(content, 1, 22), '|') FROM (SELECT role, content FROM messages WHERE conversation_id = ${conv} ORDER BY created_at, id)`), 'user:hi|assistant:Hello! How can I help?');
  await shot(page, 'reply');
  await page.context().close();
});

test('a reload during a slow send finds the send again and shows the reply when it arrives', async () => {
  await rules([TITLE('Slow One'), { path: '/api/chat', content: 'Finally done.', hold: true, times: 1 }, { path: '/api/chat', content: 'Finally done.' }]);
  const { page } = await openApp();
  await send(page, 'take your time');
  await page.locator('.thinking-bubble').waitFor();
  await page.reload();
  await page.locator('[data-page="Conversations"]').waitFor();
  await page.locator('.thinking-bubble').waitFor();
  await page.locator('.user-message', { hasText: 'take your time' }).waitFor();
  assert.equal(await page.locator('.send-button').isDisabled(), true);
  // Another page and back: the send is still there.
  await page.locator('aside nav a[title="Settings"]').click();
  await page.locator('[data-page="Settings"]').waitFor();
  await page.locator('aside nav a[title="Chat"]').click();
  await page.locator('.thinking-bubble').waitFor();
  await release();
  await replies(page).filter({ hasText: 'Finally done.' }).waitFor();
  await page.locator('.thinking-bubble').waitFor({ state: 'detached' });
  await page.context().close();
});

const CHART_CASES = [
  { type: 'bar', title: 'Sales', labels: ['2024', '2025', '2026'], data: [10, 20, 30] },
  { type: 'line', title: 'Monthly revenue', labels: ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'], data: [120, 200, 150, 80, 70, 110, 130, 90, 160, 170, 180, 210] },
  { type: 'pie', title: 'Share by region', labels: ['North', 'South', 'East', 'West', 'Central', 'Overseas'], data: [30, 25, 20, 15, 6, 4] },
];

test('chart replies read at 1280x800: every text at least 11 px on screen, drawn with no console error', async () => {
  const { page, record } = await openApp();
  await page.setViewportSize({ width: 1280, height: 800 });
  for (const [i, c] of CHART_CASES.entries()) {
    const call = JSON.stringify({ tool: 'charting', input: { chart_type: c.type, title: c.title, labels: c.labels, data: c.data } });
    await rules([TITLE(`${c.type} chart`), { path: '/api/chat', content: call }]);
    await newConversation(page);
    await send(page, `draw a ${c.type} chart please (${i})`);
    const svg = replies(page).last().locator('.chart-svg > svg');
    await svg.waitFor({ timeout: 60000 });
    const [sizes] = await chartTextSizes(replies(page).last());
    assert.ok(sizes.texts >= 4, `${c.type}: ${JSON.stringify(sizes)}`);
    assert.ok(sizes.font >= 11 && sizes.box >= 11, `${c.type}: ${JSON.stringify(sizes)}`);
    // The title and every category or legend name are among the texts shown.
    const shown = await svg.evaluate((el) => [...el.querySelectorAll('text')].filter((t) => getComputedStyle(t).display !== 'none').map((t) => t.textContent));
    assert.ok(shown.includes(c.title), shown.join('|'));
    if (c.type !== 'line') for (const label of c.labels) assert.ok(shown.includes(label), `${c.type}: ${label} in ${shown.join('|')}`);
    // The stored image is the renderer's 1200x600 one.
    assert.equal(await svg.getAttribute('viewBox'), '0 0 1200 600');
    await shot(page, `chart-1280-${c.type}`);
  }
  // Wider and narrower: the texts follow the width the chart has.
  for (const width of [1200, 1920]) {
    await page.setViewportSize({ width, height: 900 });
    // The chart's texts are fitted again to the width it now has.
    const [sizes] = await eventually(() => chartTextSizes(replies(page).last()), {
      done: ([chart]) => chart !== undefined && chart.font >= 11 && chart.box >= 11,
      what: `readable chart texts at ${width}`,
    });
    assert.ok(sizes.font >= 11 && sizes.box >= 11, `${width}: ${JSON.stringify(sizes)}`);
    await shot(page, `chart-${width}-pie`);
  }
  assert.deepEqual(problems(record), []);
  await page.context().close();
});

test('an SVG chart artifact reads at 1280x800 in its card and in the artifact inspector, with no console error', async () => {
  const call = JSON.stringify({ tool: 'charting', input: { chart_type: 'bar', title: 'Visits', labels: ['Home', 'Docs', 'Blog', 'Shop'], data: [40, 25, 12, 30] } });
  await rules([TITLE('Visits chart'), { path: '/api/chat', content: call }]);
  const { page, record } = await openApp();
  await page.setViewportSize({ width: 1280, height: 800 });
  await newConversation(page);
  await send(page, 'chart the visits');
  await replies(page).last().locator('.chart-svg > svg').waitFor({ timeout: 60000 });
  // The chart as a file of the conversation's, recorded as an image artifact.
  const conv = sql("SELECT id FROM conversations WHERE title = 'Visits chart'");
  const svg = sql(`SELECT content FROM messages WHERE conversation_id = ${conv} AND role = 'assistant'`).replace(/^---CHART_SVG---\n/, '');
  mkdirSync(join(shared.app.dir, 'kelvarin_files'), { recursive: true });
  writeFileSync(join(shared.app.dir, 'kelvarin_files', 'visits.svg'), svg);
  sql(`INSERT INTO artifacts (id, conversation_id, kind, label, file_path, content_type) VALUES (930101, ${conv}, 'image', 'visits.svg', 'kelvarin_files/visits.svg', 'image/svg+xml')`);
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${conv}"] button`).first().click();
  const artifactCard = page.locator('[data-artifact="930101"]');
  await artifactCard.locator('.artifact-chart .chart-svg > svg').waitFor();
  await artifactCard.getByRole('button', { name: 'Open Session' }).click();
  const inspector = page.locator('.artifact-workbench');
  await inspector.locator('.chart-svg > svg').waitFor();
  // Chosen for the next prompt, it shows in the composer's artifact surface as well.
  await artifactCard.getByRole('button', { name: 'Use in Next Prompt' }).click();
  const surface = page.locator('.artifact-workspace');
  await surface.locator('.chart-svg > svg').waitFor();
  assert.ok((await surface.locator('.artifact-chart').boundingBox()).height <= 192);
  for (const [name, scope] of [['card', artifactCard], ['inspector', inspector], ['composer', surface]]) {
    const [sizes] = await chartTextSizes(scope);
    assert.ok(sizes.texts >= 6 && sizes.font >= 11 && sizes.box >= 11, `${name}: ${JSON.stringify(sizes)}`);
    const shown = await scope.locator('.chart-svg > svg').evaluate((el) => [...el.querySelectorAll('text')].filter((t) => getComputedStyle(t).display !== 'none').map((t) => t.textContent));
    for (const label of ['Visits', 'Home', 'Docs', 'Blog', 'Shop']) assert.ok(shown.includes(label), `${name}: ${label} in ${shown.join('|')}`);
  }
  await inspector.scrollIntoViewIfNeeded();
  await shot(page, 'chart-artifact-1280');
  // Requests the reload above cut off are no fault.
  assert.deepEqual(openedProblems(record), []);
  await page.context().close();
});

test('a chart reply draws the chart as SVG with no script left in it', async () => {
  const chart = '{"tool":"charting","input":{"chart_type":"bar","title":"Sales","labels":["2024","2025","2026"],"data":[10,20,30]}}';
  await rules([TITLE('Sales Chart'), { path: '/api/chat', content: chart }]);
  const { page, record } = await openApp();
  await send(page, 'explain our sales as a bar chart: 2024 10, 2025 20, 2026 30');
  const svg = page.locator('.chart-block[data-kind="ChartSvg"] .chart-svg svg');
  await svg.waitFor({ timeout: 60000 });
  assert.ok((await svg.locator('rect, path').count()) > 3);
  await shot(page, 'chart');

  // A stored reply whose SVG carries scripts: they are gone before the markup reaches the page.
  const evil =
    'Here:\n---\n---CHART_SVG---\n```svg\n<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1"><script>window.__pwned=2</script>' +
    '<a href="javascript:window.__pwned=3"><rect width="10" height="10" onclick="window.__pwned=4" style="fill: rgb(1, 2, 3)"/></a></svg>\n```\nBye.';
  await openStored(page, 930001, evil);
  const block = replies(page).last().locator('.chart-svg');
  await block.locator('rect').waitFor();
  const html = await block.innerHTML();
  assert.doesNotMatch(html, /script|onload|onclick|javascript:/i);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await replies(page).last().locator('.reply-text').textContent(), 'Here:');
  // Its style declaration survives the page's policy (set through the CSSOM).
  assert.equal(await block.locator('rect').evaluate((r) => getComputedStyle(r).fill), 'rgb(1, 2, 3)');
  assert.ok(!record.console.some((line) => line.startsWith('pageerror')), record.console.join('\n'));

  // An HTML chart is a document of its own, from the chart route, in a sandboxed frame: its script
  // and style run under its own policy and nonce, and it cannot reach the page nor learn the
  // page's nonce. Each load of the page, and of the chart, draws new nonces.
  const nonces = { page: [], chart: [] };
  page.on('response', (response) => {
    const csp = response.headers()['content-security-policy'] ?? '';
    const nonce = /'nonce-([0-9a-f]+)'/.exec(csp)?.[1];
    if (!nonce) return;
    if (response.request().resourceType() === 'document' && response.frame() === page.mainFrame()) nonces.page.push(nonce);
    if (new URL(response.url()).pathname.startsWith('/charts/')) nonces.chart.push(nonce);
  });
  const htmlChart =
    '---CHART_HTML---\n<html><head><style>body { background: rgb(4, 5, 6); }</style></head><body><div id="c">waiting</div><script>' +
    'let reach = "isolated"; try { reach = parent.document.title; } catch (e) {} document.getElementById("c").textContent = "drawn " + reach;' +
    'document.body.dataset.own = document.currentScript.nonce;' +
    '</script><script nonce="guess" src="data:text/javascript,document.body.dataset.external=1"></script></body></html>';
  await openStored(page, 930003, htmlChart);
  const frame = replies(page).last().locator('iframe.chart-frame');
  await frame.waitFor();
  assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts');
  assert.equal(await frame.getAttribute('title'), 'Visualization');
  assert.equal(await frame.getAttribute('srcdoc'), null);
  assert.equal(await frame.getAttribute('src'), '/charts/9300032/0');
  const inner = frame.contentFrame();
  await inner.locator('#c', { hasText: 'drawn' }).waitFor({ timeout: 10000 });
  assert.equal(await inner.locator('#c').textContent(), 'drawn isolated');
  assert.equal(await inner.locator('body').evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(4, 5, 6)');
  const pageNonce = nonces.page.at(-1);
  const chartNonce = nonces.chart.at(-1);
  assert.match(pageNonce ?? '', /^[0-9a-f]{64}$/);
  assert.match(chartNonce ?? '', /^[0-9a-f]{64}$/);
  assert.notEqual(chartNonce, pageNonce);
  // What the frame can see of itself: its own nonce, nothing of the page's.
  assert.equal(await inner.locator('body').getAttribute('data-own'), chartNonce);
  const seen = await inner.locator('html').evaluate((html) => html.outerHTML + JSON.stringify(Object.keys(window)));
  assert.ok(!seen.includes(pageNonce), 'the page nonce reached the frame');
  // A script from elsewhere runs with no nonce, whatever it names itself.
  assert.equal(await inner.locator('body').getAttribute('data-external'), null);
  // Two loads: new nonces for the page and for the chart.
  const loads = { page: nonces.page.length, chart: nonces.chart.length };
  await page.reload();
  await page.locator('.conversation-row[data-conversation-id="930003"] button').first().click();
  await replies(page).last().locator('iframe.chart-frame').contentFrame().locator('#c', { hasText: 'drawn' }).waitFor({ timeout: 10000 });
  assert.equal(nonces.page.length, loads.page + 1);
  assert.ok(nonces.chart.length > loads.chart);
  assert.notEqual(nonces.page.at(-1), pageNonce);
  assert.notEqual(nonces.chart.at(-1), chartNonce);
  await shot(page, 'html-chart');

  // A chart file named by path is served by the chart route when it lies in the program's folders.
  mkdirSync(join(shared.app.dir, 'kelvarin_files'), { recursive: true });
  writeFileSync(join(shared.app.dir, 'kelvarin_files', 'asset_chart.html'), '<html><body><p id="a">from the file</p></body></html>');
  writeFileSync(join(shared.app.dir, 'outside.html'), '<html><body><p id="a">outside</p></body></html>');
  await openStored(page, 930004, '---CHART_ASSET---\nkelvarin_files/asset_chart.html\n---\nDone.\n---CHART_ASSET---\noutside.html');
  const frames = replies(page).last().locator('iframe.chart-frame');
  await page.waitForFunction(() => document.querySelectorAll('.reply-message iframe.chart-frame').length === 2);
  assert.equal(await frames.nth(0).contentFrame().locator('#a').textContent(), 'from the file');
  assert.match(await frames.nth(1).contentFrame().locator('p').textContent(), /^Chart load error: the file is not inside the program's folders$/);
  assert.equal(await replies(page).last().locator('.reply-text').count(), 0);
  await page.context().close();
});

test('a search reply draws its result cards', async () => {
  const results = [
    { title: 'Agent reliability', url: 'https://example.com/a', snippet: 'Retries and checks.', image_url: null },
    { title: 'Tracing', url: 'https://docs.example.org/trace', snippet: 'Keep a trace.' },
  ];
  const { page } = await openApp();
  await openStored(page, 930002, `Found these.\n---SEARCH_RESULTS---\n${JSON.stringify(results)}`);
  const cards = replies(page).last().locator('.search-card');
  await cards.first().waitFor();
  assert.equal(await cards.count(), 2);
  assert.deepEqual(await cards.locator('.search-host').allTextContents(), ['example.com', 'docs.example.org']);
  assert.equal(await cards.first().getAttribute('href'), 'https://example.com/a');
  assert.equal(await replies(page).last().locator('.reply-text').textContent(), 'Found these.');
  await shot(page, 'search');
  await page.context().close();
});

test('a long conversation opens at its end, draws the messages near the view and follows its end', async () => {
  await rules([{ path: '/api/chat', content: 'The newest reply.' }]);
  const { page } = await openApp();
  await page.setViewportSize({ width: 1280, height: 800 });
  const id = 940001;
  const count = 600;
  // Questions of one line, replies of one to six lines of Markdown: the heights differ.
  const reply = (i) => [`**Reply ${i}**`, ...Array.from({ length: i % 6 }, (_, k) => `- point ${k} of reply ${i}`)].join('\n');
  const rows = Array.from({ length: count }, (_, i) => {
    const content = i % 2 ? reply(i) : `Message number ${i}`;
    // Stored before the reply the test sends, which comes last.
    const at = new Date(Date.UTC(2020, 0, 1, 0, 0, i)).toISOString().replace('T', ' ').slice(0, 19);
    return `(${id}${String(i).padStart(3, '0')}, ${id}, '${i % 2 ? 'assistant' : 'user'}', '${content}', '${at}')`;
  });
  sql(`INSERT INTO conversations (id, title, updated_at) VALUES (${id}, 'Long', '2999-12-31 00:00:00'); INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES ${rows.join(',')};`);
  await page.reload();
  await page.locator(`.conversation-row[data-conversation-id="${id}"] button`).first().click();
  await page.locator('.message', { hasText: `Message number ${count - 2}` }).waitFor();
  const chat = page.locator('#chat-scroll-container');
  const fromEnd = () => chat.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  const atEnd = () => page.waitForFunction(() => {
    const el = document.getElementById('chat-scroll-container');
    return el.scrollHeight > el.clientHeight * 2 && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
  });
  await atEnd();
  await shot(page, 'long-conversation-end');
  // The newest ten are in the document, and far fewer than all of them.
  const drawn = await page.locator('.message').evaluateAll((els) => els.map((e) => e.dataset.messageId));
  for (let i = count - 10; i < count; i++) assert.ok(drawn.includes(`${id}${i}`), `message ${i} is not drawn`);
  assert.ok(drawn.length < 100, `${drawn.length} messages in the document`);

  // The wheel to the top: the first message is drawn there, at the top of the chat.
  await chat.hover();
  for (let i = 0; i < 60 && (await chat.evaluate((el) => el.scrollTop)) > 0; i++) await page.mouse.wheel(0, -20000);
  await page.locator(`.message[data-message-id="${id}000"]`).waitFor();
  const top = await page.evaluate((mid) => {
    const box = document.getElementById('chat-scroll-container').getBoundingClientRect();
    const r = document.querySelector(`.message[data-message-id="${mid}"]`).getBoundingClientRect();
    return { box: box.top, message: r.top };
  }, `${id}000`);
  assert.ok(top.message >= top.box && top.message < top.box + 100, JSON.stringify(top));
  await shot(page, 'long-conversation-top');
  // Halfway: the messages there are drawn where the reader is, in their order.
  await chat.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
  await page.waitForFunction(() => {
    const box = document.getElementById('chat-scroll-container').getBoundingClientRect();
    return [...document.querySelectorAll('.message')].some((m) => {
      const r = m.getBoundingClientRect();
      return r.top < box.top + box.height / 2 && r.bottom > box.top + box.height / 2 - 200;
    });
  });
  const shown = await page.evaluate(() => {
    const box = document.getElementById('chat-scroll-container').getBoundingClientRect();
    return [...document.querySelectorAll('.message')]
      .filter((m) => {
        const r = m.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      })
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((m) => Number(m.dataset.messageId));
  });
  assert.ok(shown.length >= 2, JSON.stringify(shown));
  assert.deepEqual(shown, [...shown].sort((a, b) => a - b), 'in their order');
  for (let i = 1; i < shown.length; i++) assert.equal(shown[i], shown[i - 1] + 1, `no message left out: ${JSON.stringify(shown)}`);

  // The wheel back down to the end, and a reply that comes while there is followed.
  for (let i = 0; i < 60 && (await fromEnd()) > 1; i++) await page.mouse.wheel(0, 20000);
  await atEnd();
  await send(page, 'one more');
  await replies(page).filter({ hasText: 'The newest reply.' }).waitFor();
  await atEnd();
  assert.ok((await fromEnd()) < 2);
  await shot(page, 'long-conversation-reply');
  // A narrower window keeps the chat at its end.
  await page.setViewportSize({ width: 1200, height: 800 });
  await atEnd();
  await shot(page, 'long-conversation-1200');
  await page.context().close();
});

test('attachments: an image and a 25 MB file go up, show as chips, come back through the file route; deleting the conversation removes them', async () => {
  await rules([TITLE('Files'), { path: '/api/chat', content: 'Got your files.' }]);
  const { page } = await openApp();
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    'base64',
  );
  const big = Buffer.alloc(25 * 1024 * 1024 + 7, 0x61);
  // Picked from disk as a user does: a buffer this large would cross the browser's protocol as
  // base64, which alone can take longer than a wait on a loaded machine.
  const picked = mkdtempSync(join(tmpdir(), 'kelvarin-pick-'));
  writeFileSync(join(picked, 'dot.png'), png);
  writeFileSync(join(picked, 'big.bin'), big);
  await page.locator('.chat-input input[type=file]').setInputFiles([join(picked, 'dot.png'), join(picked, 'big.bin')]);
  assert.deepEqual(await page.locator('.pending-attachment').allTextContents(), ['insert_drive_filedot.pngclose', 'insert_drive_filebig.binclose']);
  await send(page, 'here are two files');
  await replies(page).filter({ hasText: 'Got your files.' }).waitFor({ timeout: 120000 });
  rmSync(picked, { recursive: true, force: true });
  assert.equal(await page.locator('.pending-attachment').count(), 0);
  const chips = page.locator('.user-message .attachment-link');
  assert.deepEqual(await chips.allTextContents(), ['insert_drive_filedot.png', 'insert_drive_filebig.bin']);

  // The rows name files that were written, each under its own name inside kelvarin_files.
  const rows = sql("SELECT filename || '|' || content_type || '|' || size || '|' || file_path FROM attachments ORDER BY filename").split('\n');
  assert.equal(rows.length, 2);
  const [bigRow, dotRow] = rows.map((r) => r.split('|'));
  assert.deepEqual(bigRow.slice(0, 3), ['big.bin', 'application/octet-stream', String(big.length)]);
  assert.deepEqual(dotRow.slice(0, 3), ['dot.png', 'image/png', String(png.length)]);
  for (const row of [bigRow, dotRow]) {
    assert.match(row[3], /^kelvarin_files\/[^/]+$/);
    assert.equal(statSync(join(shared.app.dir, row[3])).size, Number(row[2]));
  }

  // The chips link to the file route, and the route serves the bytes.
  const href = await chips.first().getAttribute('href');
  assert.match(href, /^\/files\//);
  const image = await page.evaluate(async (url) => {
    const r = await fetch(url);
    return { status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength };
  }, href);
  assert.deepEqual(image, { status: 200, type: 'image/png', size: png.length });
  const preview = await page.context().newPage();
  await preview.goto(new URL(href, shared.app.origin).href);
  assert.equal(await preview.evaluate(() => document.images[0]?.naturalWidth), 1);
  await preview.close();

  // Deleting the conversation removes its rows and its files.
  const files = rows.map((r) => join(shared.app.dir, r.split('|')[3]));
  await page.locator('.conversation-row[aria-current="true"] button[title="Delete conversation"]').click();
  await page.locator('.workspace-label', { hasText: /Ready to Start|Conversation Workspace/ }).waitFor();
  await page.waitForFunction(() => !document.querySelector('.user-message .attachment-link'));
  assert.equal(sql('SELECT COUNT(*) FROM attachments'), '0');
  for (const file of files) assert.equal(existsSync(file), false, file);
  await page.context().close();
});

test('the trace panel lists the run\'s events and its filters count them', async () => {
  await rules([TITLE('Traced'), { path: '/api/chat', content: 'Traced reply.' }]);
  const { page } = await openApp();
  await newConversation(page);
  await send(page, 'zq status');
  await replies(page).filter({ hasText: 'Traced reply.' }).waitFor();
  const run = page.locator('.trace-run');
  await run.first().waitFor({ timeout: 10000 });
  assert.equal(await run.first().getAttribute('aria-pressed'), 'true');
  await page.locator('.trace-selected-run').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('.trace-event').length >= 3);
  const types = await page.locator('.trace-event').evaluateAll((rows) => rows.map((r) => r.dataset.eventType));
  const stored = sql(`SELECT group_concat(event_type, ',') FROM (SELECT event_type FROM execution_events WHERE run_id = (SELECT id FROM execution_runs ORDER BY started_at DESC, id DESC LIMIT 1) ORDER BY sequence)`);
  assert.deepEqual(types, stored.split(','));
  const counts = Object.fromEntries(
    (await page.locator('.trace-filter').allTextContents()).map((t) => {
      const [, label, n] = t.match(/^(.*) \((\d+)\)$/);
      return [label, Number(n)];
    }),
  );
  assert.equal(counts.All, types.length);
  assert.equal(counts.Decision, types.filter((t) => t === 'orchestration_decision').length);
  assert.equal(counts.Planning, types.filter((t) => /^(macro|micro)_/.test(t)).length);
  assert.ok(counts.Decision > 0 && counts.Planning > 0, JSON.stringify(counts));
  await page.locator('.trace-filter[data-filter="decision"]').click();
  assert.equal(await page.locator('.trace-event').count(), counts.Decision);
  await page.locator('.trace-event .trace-details-toggle').first().click();
  assert.match(await page.locator('.trace-event .trace-text-block').last().textContent(), /^Decision Payload\{\n {2}"route": "/);
  await page.locator('.trace-filter[data-filter="all"]').click();
  await shot(page, 'trace');

  // A second send while the first run is chosen in the panel: when it ends, its own run is shown.
  await rules([{ path: '/api/chat', content: 'Second reply.', hold: true, times: 1 }, { path: '/api/chat', content: 'Second reply.' }]);
  await send(page, 'zq again');
  await page.waitForFunction(() => document.querySelectorAll('.trace-run').length === 2);
  const first = page.locator('.trace-run').nth(1);
  await first.click();
  assert.equal(await first.getAttribute('aria-pressed'), 'true');
  await release();
  await replies(page).filter({ hasText: 'Second reply.' }).waitFor();
  const newest = sql(`SELECT id FROM execution_runs ORDER BY started_at DESC, id DESC LIMIT 1`);
  await page.locator(`.trace-run[data-run-id="${newest}"][aria-pressed="true"]`).waitFor();
  await page.context().close();
});

// A synthesis that answers with a call instead of Markdown: the reply is the findings, never the
// call, and the trace shows the failed synthesis as a failure before the run's end.
test('a failed synthesis shows the findings as the reply and its own failure row in the trace', async () => {
  await rules([
    TITLE('Synthesis'),
    { path: '/api/chat', contains: 'routing control layer', content: '{"route":"single_domain","domain":"web","personality_mode":"operator","reason":"r"}' },
    { path: '/api/chat', contains: 'RESEARCH FINDINGS', content: '{"function":"send_message","params":{"text":"Done"}}' },
    { path: '/api/chat', content: 'Findings of the step.' },
  ]);
  const { page } = await openApp();
  await newConversation(page);
  await send(page, 'zq synthesis');
  const reply = replies(page).filter({ hasText: 'Findings of the step.' });
  await reply.waitFor();
  assert.doesNotMatch(await reply.textContent(), /send_message/);
  const failed = page.locator('.trace-event[data-event-type="synthesis_failed"]');
  await failed.waitFor({ timeout: 10000 });
  assert.equal(await failed.locator('.trace-event-label').textContent(), 'Synthesis Failed');
  assert.match(await failed.textContent(), /Synthesis failed; the reply is the research findings\./);
  const types = await page.locator('.trace-event').evaluateAll((rows) => rows.map((r) => r.dataset.eventType));
  assert.deepEqual(types.slice(-3), ['synthesis_started', 'synthesis_failed', 'run_completed']);
  await page.locator('.trace-filter[data-filter="failure"]').click();
  assert.deepEqual(await page.locator('.trace-event').evaluateAll((rows) => rows.map((r) => r.dataset.eventType)), ['synthesis_failed']);
  for (const width of [1200, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    await failed.scrollIntoViewIfNeeded();
    await shot(page, `synthesis-failed-${width}`);
  }
  await page.context().close();
});

// A running run's trace is read from the last event the page shows: the events written after it
// are appended, each once, in the stored order.
test('a running run\'s trace grows by the events after the last one shown', async () => {
  // A slow model, as a local one on a small machine is: the run stays running while the page polls.
  await rules([TITLE('Growing'), { path: '/api/chat', content: 'Grown reply.', delay_ms: 8000, times: 1 }, { path: '/api/chat', content: 'Grown reply.' }]);
  const { page } = await openApp();
  const reads = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/list_execution_events')) reads.push(JSON.parse(r.postData() ?? '{}'));
  });
  await newConversation(page);
  await send(page, 'zq grow');
  // Held at the model: the run is running and its first events are shown.
  await page.locator('.trace-selected-run').waitFor({ timeout: 10000 });
  await page.waitForFunction(() => document.querySelectorAll('.trace-event').length >= 1);
  const shownWhileRunning = await page.locator('.trace-event').count();
  await replies(page).filter({ hasText: 'Grown reply.' }).waitFor();
  const run = sql(`SELECT id FROM execution_runs ORDER BY started_at DESC, id DESC LIMIT 1`);
  const stored = sql(`SELECT group_concat(id, ',') FROM (SELECT id FROM execution_events WHERE run_id = ${run} ORDER BY sequence, created_at, id)`).split(',');
  assert.ok(stored.length > shownWhileRunning, `${stored.length} stored, ${shownWhileRunning} shown while running`);
  await page.waitForFunction((n) => document.querySelectorAll('.trace-event').length === n, stored.length);
  const ids = await page.locator('.trace-event').evaluateAll((rows) => rows.map((r) => r.dataset.eventId));
  assert.deepEqual(ids, stored);
  // Every read after the first names the last event it had.
  const ofRun = reads.filter((a) => a.run_id === run);
  assert.equal(ofRun[0].after, undefined);
  assert.ok(ofRun.length >= 2, JSON.stringify(ofRun));
  for (const a of ofRun.slice(1)) assert.ok(stored.includes(a.after), JSON.stringify(a));
  await page.context().close();
});

// A reply that lands before the run list's next reload (under about 2 s) once left the trace and
// the header on the run before it.
test('a fast reply in a conversation with an earlier run shows its own run in the trace and the header', async () => {
  const conv = 930000;
  const old = 930001;
  const details = '{"route":"multi_step","domain":"null","personality_mode":"archivist","reason":"The earlier plan."}';
  sql(
    `INSERT INTO conversations (id, title, updated_at) VALUES (${conv}, 'Earlier run', '2999-12-31 00:00:00');` +
      `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${conv}1, ${conv}, 'user', 'plan it', '2020-01-01 10:00:00'), (${conv}2, ${conv}, 'assistant', 'Planned.', '2020-01-01 10:00:05');` +
      `INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, started_at, finished_at) VALUES (${old}, ${conv}, 'plan it', 'completed', 'Planned.', '2020-01-01 10:00:00', '2020-01-01 10:00:05');` +
      `INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, message, details, created_at) VALUES (${old}0, ${old}, 1, 'orchestration_decision', 'completed', 'web', 'Orchestrator chose multi_step.', '${details}', '2020-01-01 10:00:01');`,
  );
  await rules([TITLE('Earlier run'), { path: '/api/chat', content: 'Fast reply.' }]);
  const { page } = await openApp();
  await page.locator(`.conversation-row[data-conversation-id="${conv}"] button`).first().click();
  await page.locator(`.trace-run[data-run-id="${old}"][aria-pressed="true"]`).waitFor();
  await page.locator('.workspace-subtitle', { hasText: 'The earlier plan.' }).waitFor();
  await page.locator('.workspace-chips span', { hasText: 'Archivist' }).waitFor();
  await send(page, 'zq quick');
  await replies(page).filter({ hasText: 'Fast reply.' }).waitFor();
  const newest = sql(`SELECT id FROM execution_runs WHERE conversation_id = ${conv} ORDER BY started_at DESC, id DESC LIMIT 1`);
  assert.notEqual(newest, String(old));
  await page.locator(`.trace-run[data-run-id="${newest}"][aria-pressed="true"]`).waitFor();
  // The chips are the new run's own decision, and stay so after the run list has reloaded.
  const decision = JSON.parse(sql(`SELECT details FROM execution_events WHERE run_id = ${newest} AND event_type = 'orchestration_decision'`));
  const reason = decision.reason ?? sql(`SELECT message FROM execution_events WHERE run_id = ${newest} AND event_type = 'orchestration_decision'`);
  await page.locator('.workspace-subtitle', { hasText: reason }).waitFor();
  const chips = await page.locator('.workspace-chips span').allTextContents();
  assert.equal(chips.at(-1), 'Run Completed', JSON.stringify(chips));
  assert.ok(!chips.includes('Archivist'), JSON.stringify(chips));
  // At rest the lists are read again when the user comes back to the window.
  const reread = page.waitForResponse((r) => r.url().endsWith('/api/list_execution_runs'), { timeout: 15000 });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await reread;
  assert.equal(await page.locator(`.trace-run[data-run-id="${newest}"]`).getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await page.locator('.workspace-chips span').allTextContents(), chips);
  await page.context().close();
});

test('the header shows the selected run\'s decision chips and reason', async () => {
  const cases = [
    { details: '{"route":"single_domain","domain":"web","personality_mode":"operator","reason":"Web lookup needed."}', chips: ['Single Domain: Web', 'Operator', 'Run Completed'], subtitle: 'Web lookup needed.' },
    { details: '{"route":"direct_chat","domain":"chat","personality_mode":"personality","reason":"Small talk."}', chips: ['Direct Chat', 'Personality', 'Run Completed'], subtitle: 'Small talk.' },
    { details: '{"route":"multi_step","domain":"null","personality_mode":"operator"}', chips: ['Multi-Step', 'Operator', 'Run Completed'], subtitle: 'Orchestrator chose multi_step.' },
    { details: 'not json', chips: ['Run Completed'], subtitle: 'Orchestrator chose multi_step.' },
  ];
  const { page } = await openApp();
  for (const [i, c] of cases.entries()) {
    const conv = 910000 + i;
    const run = 920000 + i;
    sql(
      `INSERT INTO conversations (id, title, updated_at) VALUES (${conv}, 'Decision ${i}', '2999-01-0${i + 1} 00:00:00');` +
        `INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, started_at, finished_at) VALUES (${run}, ${conv}, 'q', 'completed', 'done', '2026-01-01 10:00:00', '2026-01-01 10:00:05');` +
        `INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, message, details, created_at) VALUES (${run * 10}, ${run}, 1, 'orchestration_decision', 'completed', 'web', 'Orchestrator chose multi_step.', '${c.details.replaceAll("'", "''")}', '2026-01-01 10:00:01');`,
    );
  }
  await page.reload();
  await page.locator('[data-page="Conversations"]').waitFor();
  for (const [i, c] of cases.entries()) {
    await page.locator(`.conversation-row[data-conversation-id="${910000 + i}"] button`).first().click();
    await page.locator('.workspace-subtitle', { hasText: c.subtitle }).waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('.workspace-chips span').length === n, c.chips.length);
    assert.deepEqual(await page.locator('.workspace-chips span').allTextContents(), c.chips, c.details);
  }
  await page.context().close();
});

// Only a server that cannot be reached gets the guide; one that hangs up mid-reply was reached,
// and the reply says the connection closed.
test('a failed model call is the reply as it happened, and the failed run shows its banner', async () => {
  const down = await startKelvarin({ modelUrl: 'http://127.0.0.1:9' });
  try {
    const cases = [
      { name: 'server down', app: down, reply: 'Model backend unavailable', absent: 'closed the connection' },
      { name: 'connection dropped', app: shared.app, reply: 'closed the connection before its reply was complete', absent: 'Model backend unavailable' },
    ];
    await rules([{ path: '/api/chat', drop: true }, { path: '/api/tags', drop: true }]);
    for (const c of cases) {
      const { page } = await openSignedIn(shared.browser, c.app);
      await page.setViewportSize({ width: 1600, height: 1000 });
      await page.locator('[data-page="Conversations"]').waitFor({ timeout: 60000 });
      await send(page, 'hi');
      const reply = replies(page).filter({ hasText: c.reply });
      await reply.waitFor({ timeout: 60000 });
      assert.doesNotMatch(await reply.textContent(), new RegExp(c.absent), c.name);
      await page.locator('.run-failure').waitFor({ timeout: 10000 });
      assert.match(await page.locator('.run-failure').textContent(), /^!Latest Run Failed/, c.name);
      assert.equal(await page.locator('.workspace-title').textContent(), 'New Conversation', c.name);
      assert.deepEqual((await page.locator('.workspace-chips span').allTextContents()).at(-1), 'Run Failed', c.name);
      await shot(page, `failed-${c.name.replace(' ', '-')}`);
      await page.context().close();
    }
  } finally {
    await down.stop();
  }
});
