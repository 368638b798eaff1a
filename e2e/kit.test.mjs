// The interface kit in a real browser: its components built on their own (ui/tests/browser),
// served with the program's stylesheets, head elements and Content-Security-Policy. The code
// editor's layers must stay aligned character for character while long and wide code scrolls,
// in the card and in full screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';
import { editorText, launchBrowser, openPage, problems, screenshot } from './harness.mjs';

const ui = new URL('../ui/', import.meta.url).pathname;
const require = createRequire(join(ui, 'package.json'));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2', '.woff': 'font/woff' };

let out;
let server;
let origin;
let browser;

before(async () => {
  out = mkdtempSync(join(tmpdir(), 'kelvarin-kit-'));
  const { build } = await import(require.resolve('vite'));
  await build({
    configFile: false,
    logLevel: 'warn',
    root: join(ui, 'tests', 'browser'),
    publicDir: join(ui, 'public'),
    resolve: { alias: { '@': join(ui, 'src') } },
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: {
        input: join(ui, 'tests', 'browser', 'kit_fixture.html'),
        // React Query marks its modules "use client", which means nothing in a single bundle.
        onwarn(warning, warn) {
          if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
        },
      },
    },
  });
  // The program's utility classes, plus those the fixture's layout uses.
  const entry = join(out, 'tailwind_entry.css');
  writeFileSync(entry, `@import "${join(ui, 'src', 'styles', 'tailwind.css')}";\n@source "${join(ui, 'tests', 'browser')}";\n`);
  execFileSync(join(ui, 'node_modules', '.bin', 'tailwindcss'), ['-i', entry, '-o', join(out, 'assets', 'tailwind.css')], { cwd: ui, stdio: 'ignore' });
  // The program's policy, with the hash of the head's one inline script.
  const inline = readFileSync(join(ui, 'src', 'main', 'editor_scroll_sync.js'), 'utf8');
  const csp =
    `default-src 'none'; script-src 'self' 'sha256-${createHash('sha256').update(inline).digest('base64')}'; ` +
    "style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'";
  server = http.createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = path === '/' ? join(out, 'kit_fixture.html') : join(out, normalize(path));
    if (!file.startsWith(out) && !file.startsWith(ui)) return res.writeHead(403).end();
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
    } catch {
      return res.writeHead(404, { 'Content-Security-Policy': csp }).end();
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': csp, 'X-Content-Type-Options': 'nosniff' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (out) rmSync(out, { recursive: true, force: true });
});

async function openKit() {
  const opened = await openPage(browser);
  await opened.page.setViewportSize({ width: 1280, height: 800 });
  await opened.page.goto(origin + '/');
  await opened.page.locator('[data-code-editor]').waitFor();
  await opened.page.evaluate(() => document.fonts.ready);
  return opened;
}

/**
 * Scrolls the editing surface of `scope` to (top, left) as the user would (the scroll event does
 * the rest), then measures where the highlight layer draws markers against where the surface lays
 * out the same characters (its transparent text, read through a range). A glyph box sits a little
 * off its line's middle by the font's own metrics; that offset, measured on the first line, is the
 * same for every marker when aligned.
 */
function measure(page, scope, top, left) {
  return page.evaluate(
    async ([scopeSelector, top, left]) => {
      const root = document.querySelector(scopeSelector);
      const ta = root.querySelector('.code-editor-textarea[role="textbox"]');
      const pre = root.querySelector('pre.code-editor-highlight');
      ta.scrollTop = top === 'max' ? ta.scrollHeight : top;
      ta.scrollLeft = left === 'max' ? ta.scrollWidth : left;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const style = getComputedStyle(ta);
      const laidOut = (text) => {
        const walker = document.createTreeWalker(ta, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.data.indexOf(text);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + text.length);
          return range.getBoundingClientRect();
        }
        throw new Error(`${text} is not in the surface`);
      };
      const marker = (text) => {
        const span = [...pre.querySelectorAll('span')].find((s) => s.textContent.includes(text));
        const r = span.getBoundingClientRect();
        // The marker is the span's last characters: its right end is where they end.
        const own = laidOut(text);
        return { dx: r.right - own.right, dy: r.top + r.height / 2 - (own.top + own.height / 2) };
      };
      const keys = ['fontFamily', 'fontSize', 'lineHeight', 'letterSpacing', 'tabSize', 'whiteSpace', 'paddingTop', 'paddingLeft', 'boxSizing'];
      const preStyle = getComputedStyle(pre);
      const codeStyle = getComputedStyle(pre.querySelector('code'));
      return {
        scroll: { ta: [ta.scrollTop, ta.scrollLeft], pre: [pre.scrollTop, pre.scrollLeft] },
        atMax: [ta.scrollTop === ta.scrollHeight - ta.clientHeight, ta.scrollLeft === ta.scrollWidth - ta.clientWidth],
        first: marker('# line 1'),
        long: marker('# END_LONG'),
        wide: marker('# END_WIDE'),
        styleDiff: keys.filter((k) => style[k] !== preStyle[k] || (k.startsWith('font') && style[k] !== codeStyle[k])).map((k) => `${k}: ${style[k]} / ${preStyle[k]} / ${codeStyle[k]}`),
      };
    },
    [scope, top, left],
  );
}

function assertAligned(m, what, base) {
  assert.deepEqual(m.styleDiff, [], what);
  assert.deepEqual(m.scroll.pre, m.scroll.ta, `${what}: the highlight layer did not follow the scroll`);
  for (const name of ['long', 'wide']) {
    const off = { dx: m[name].dx - base.dx, dy: m[name].dy - base.dy };
    assert.ok(Math.abs(off.dx) <= 1 && Math.abs(off.dy) <= 1, `${what}: ${name} marker off by ${JSON.stringify(off)}`);
  }
}

/** The glyph offset of the first line, scrolled to the start. */
async function baseline(page, scope) {
  const m = await measure(page, scope, 0, 0);
  assert.ok(Math.abs(m.first.dx) <= 2 && Math.abs(m.first.dy) <= 4, `first line off by ${JSON.stringify(m.first)}`);
  return m.first;
}

const SCROLLS = [
  { what: 'at the last line', top: 'max', left: 0, atMax: [true, false] },
  { what: 'at the end of the widest line', top: 0, left: 'max', atMax: [false, true] },
  { what: 'at the bottom right corner', top: 'max', left: 'max', atMax: [true, true] },
  { what: 'half way', top: 3000, left: 700 },
  { what: 'back at the start', top: 0, left: 0 },
];

test('the code editor layers stay aligned while long and wide code scrolls', async () => {
  const { page, record } = await openKit();
  const base = await baseline(page, '[data-code-editor]');
  for (const s of SCROLLS) {
    const m = await measure(page, '[data-code-editor]', s.top, s.left);
    if (s.atMax) assert.deepEqual(m.atMax, s.atMax, `${s.what}: the surface did not reach its end`);
    assertAligned(m, s.what, base);
  }
  await screenshot(page, 'kit');
  assert.deepEqual(problems(record), []);
});

test('full screen covers the window, stays aligned, and edits the same text', async () => {
  const { page } = await openKit();
  await page.getByRole('button', { name: 'Fullscreen editor' }).click();
  const overlay = page.locator('[data-code-editor-fullscreen]');
  await overlay.waitFor();
  assert.deepEqual(await overlay.evaluate((el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }), [0, 0, 1280, 800]);
  const base = await baseline(page, '[data-code-editor-fullscreen]');
  for (const s of SCROLLS) assertAligned(await measure(page, '[data-code-editor-fullscreen]', s.top, s.left), `full screen ${s.what}`, base);
  await screenshot(page, 'kit_fullscreen');
  await overlay.getByRole('textbox', { name: 'Code' }).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\nprint("<b>&")');
  await page.getByRole('button', { name: 'Exit' }).click();
  const card = page.locator('[data-code-editor]');
  assert.match(await editorText(card.getByRole('textbox', { name: 'Code' })), /# END_LONG\nprint\("<b>&"\)$/);
  assert.equal(await card.locator('pre code').evaluate((c) => c.textContent.endsWith('print("<b>&")\n\n')), true);
  assert.equal(await card.locator('pre b').count(), 0);
  assert.match(await card.textContent(), /303 lines/);
});

test('a field with an icon keeps the icon inside its box, clear of the text', async () => {
  const { page, record } = await openKit();
  for (const name of ['Filter', 'Domain']) {
    const box = await page.getByRole('textbox', { name }).evaluate((input) => {
      const icon = input.parentElement.querySelector('span').getBoundingClientRect();
      const field = input.getBoundingClientRect();
      const style = getComputedStyle(input);
      const textStart = field.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
      return { icon: [icon.left, icon.right, icon.top, icon.bottom], field: [field.left, field.right, field.top, field.bottom], textStart };
    });
    const [iconLeft, iconRight, iconTop, iconBottom] = box.icon;
    const [left, , top, bottom] = box.field;
    assert.ok(iconLeft > left && iconRight + 4 <= box.textStart, `${name}: icon ${box.icon} runs into the text at ${box.textStart}`);
    assert.ok(Math.abs(iconTop - top - (bottom - iconBottom)) <= 1, `${name}: icon ${box.icon} not centred in ${box.field}`);
  }
  assert.equal(await page.getByRole('textbox', { name: 'Priority' }).getAttribute('aria-invalid'), 'true');
  await page.getByRole('textbox', { name: 'Domain' }).scrollIntoViewIfNeeded();
  await screenshot(page, 'kit_fields');
  assert.deepEqual(problems(record), []);
});

test('model select and error banner', async () => {
  const { page } = await openKit();
  const select = page.getByLabel('Model');
  assert.equal(await select.inputValue(), 'retired-model:7b');
  assert.equal(await select.evaluate((s) => s.selectedOptions[0].textContent), 'retired-model:7b (not installed)');
  await select.selectOption('qwen2.5:7b');
  assert.deepEqual(await select.evaluate((s) => [...s.options].map((o) => o.value)), ['llama3:8b', 'qwen2.5:7b']);

  const banner = page.getByRole('alert');
  assert.match(await banner.textContent(), /database is locked/);
  await page.getByRole('button', { name: 'Dismiss' }).click();
  assert.equal(await page.getByRole('alert').count(), 0);

  await page.getByRole('button', { name: 'Open modal' }).click();
  await page.getByRole('dialog', { name: 'Deploy New Node' }).waitFor();
  await screenshot(page, 'kit_modal');
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('dialog').count(), 0);
});
