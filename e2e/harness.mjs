// Shared pieces of the browser tests: the real program server-only (--serve) in a temporary
// working directory, the fake model server, and headless Chromium that may reach 127.0.0.1 only.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
export const { chromium } = require('playwright-core');

const root = new URL('..', import.meta.url).pathname;
export const KELVARIN = process.env.KELVARIN_PATH ?? join(root, 'build', 'kelvarin');
export const FAKE_MODEL_SERVER = process.env.FAKE_MODEL_SERVER_PATH ?? join(root, 'build', 'fake_model_server');

/** A child process whose output lines can be awaited. */
class Child {
  constructor(command, args, options) {
    this.lines = [];
    this.waiters = [];
    this.proc = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => resolve({ code, signal })));
    for (const stream of [this.proc.stdout, this.proc.stderr]) {
      createInterface({ input: stream }).on('line', (line) => {
        this.lines.push(line);
        this.waiters = this.waiters.filter((w) => !w(line));
      });
    }
  }

  /** Resolves with the first line (already seen or coming) that matches `pattern`. */
  waitForLine(pattern, { after = 0, timeoutMs = 60000 } = {}) {
    const seen = this.lines.slice(after).find((line) => pattern.test(line));
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no line matching ${pattern} within ${timeoutMs} ms; saw:\n${this.lines.join('\n')}`)),
        timeoutMs,
      );
      const waiter = (line) => {
        if (!pattern.test(line)) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      };
      this.waiters.push(waiter);
      this.exited.then(() => {
        if (this.waiters.includes(waiter)) {
          clearTimeout(timer);
          reject(new Error(`process ended before ${pattern}; saw:\n${this.lines.join('\n')}`));
        }
      });
    });
  }

  count(pattern) {
    return this.lines.filter((line) => pattern.test(line)).length;
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGTERM');
    return this.exited;
  }
}

/** The fake model server; `rules` as tests/fake_model_server documents them. */
export async function startFakeModelServer({ rules = [], models = ['fake-model:latest'] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-fake-'));
  const rulesFile = join(dir, 'rules.json');
  writeFileSync(rulesFile, JSON.stringify({ rules, models }));
  const child = new Child(FAKE_MODEL_SERVER, ['--port', '0', '--rules', rulesFile], {});
  const line = await child.waitForLine(/^listening on /);
  const url = line.replace('listening on ', '').trim();
  const post = async (path, body) => {
    const res = await fetch(`${url}${path}`, { method: 'POST', body: JSON.stringify(body) });
    if (res.status !== 200) throw new Error(`fake model server ${path}: ${res.status} ${await res.text()}`);
  };
  return {
    url,
    child,
    /** Replaces the rules. */
    setRules: (list) => post('/_fake/rules', { rules: list }),
    /** Lets the held requests go once one is held (the fake waits for it); throws when none comes. */
    release: () => post('/_fake/release', {}),
    async stop() {
      await child.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The program with --serve in a fresh working directory (or `cwd`); `env` adds or replaces entries.
 *  Resolves once its database is ready (its tables exist for a test's SQL), unless `untilReady`
 *  is false: the address is printed before start-up has made the tables. */
export async function startKelvarin({ modelUrl, cwd, args = [], env: extra = {}, untilReady = true } = {}) {
  const dir = cwd ?? mkdtempSync(join(tmpdir(), 'kelvarin-e2e-'));
  const env = { ...process.env, OLLAMA_HOST: modelUrl ?? 'http://127.0.0.1:9', ...extra };
  const child = new Child(KELVARIN, ['--serve', ...args], { cwd: dir, env });
  const entry = (await child.waitForLine(/^🔑 Open /)).replace('🔑 Open ', '').trim();
  if (untilReady) await child.waitForLine(/^✅ Database resource initialization successful!$/);
  const origin = new URL(entry).origin;
  return {
    dir,
    child,
    entryUrl: entry,
    origin,
    // The launch's own host name under localhost: browsers resolve it to loopback themselves;
    // a plain client connects to 127.0.0.1 and names it in the Host header.
    host: new URL(entry).host,
    port: Number(new URL(entry).port),
    /** Ends the program with SIGTERM; resolves with its { code, signal }. */
    async stop() {
      const exit = await child.stop();
      if (!cwd) rmSync(dir, { recursive: true, force: true });
      return exit;
    },
  };
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-default-apps',
  '--disable-renderer-accessibility',
];

// Keeps the test programs off the desktop's accessibility bus, where desktop-control tests
// running beside them look for controls (our title bar has a "Search" button).
export const QUIET_DESKTOP_ENV = { NO_AT_BRIDGE: '1', GTK_MODULES: '' };

/** Headless Chromium with a fresh profile. Each page records every request it makes. */
export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    env: { ...process.env, ...QUIET_DESKTOP_ENV },
  });
}

/** A page whose console lines, failed loads and requests are recorded. */
export async function openPage(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  return { context, page, record: recordPage(page) };
}

/** Starts recording a page's console lines, failed loads and requests; returns the record. */
export function recordPage(page) {
  const record = { console: [], requests: [], failures: [] };
  page.on('console', (msg) => record.console.push(`${msg.type()}: ${msg.text()}`));
  page.on('pageerror', (error) => record.console.push(`pageerror: ${error.message}`));
  page.on('request', (request) => record.requests.push(request.url()));
  page.on('requestfailed', (request) => {
    // A page's goodbye (its presence sent as a beacon while it unloads) is cut off by a reload in
    // the browser's own accounting; that is the page leaving, not a failed call.
    const goodbye = request.url().endsWith('/api/report_page_presence') && request.failure()?.errorText === 'net::ERR_ABORTED';
    if (!goodbye) record.failures.push(`${request.url()} ${request.failure()?.errorText}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) record.failures.push(`${response.url()} ${response.status()}`);
  });
  return record;
}

/**
 * One program, fake model server and browser shared by a whole test file: started before its
 * first test, stopped after its last. The returned object's fields are set once started.
 * `fake` takes the fake model server's { rules, models }; `env` adds to the program's environment.
 */
export function sharedProgram({ fake = {}, env = {} } = {}) {
  const shared = {};
  before(async () => {
    shared.fake = await startFakeModelServer(fake);
    shared.app = await startKelvarin({ modelUrl: shared.fake.url, env });
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.app?.stop();
    await shared.fake?.stop();
  });
  return shared;
}

/**
 * A fresh browser context on `app`'s first page, signed in. The entry address signs in once: the
 * first context opens it, as the user does; later ones carry the cookie it set, as further tabs
 * of that browser do. Returns { context, page, record }.
 */
export async function openSignedIn(browser, app) {
  const opened = await openPage(browser);
  if (app.cookies) {
    await opened.context.addCookies(app.cookies);
    await opened.page.goto(app.origin + '/');
  } else {
    const response = await opened.page.goto(app.entryUrl);
    if (response?.status() !== 200) throw new Error(`the entry address answered ${response?.status()}`);
    app.cookies = await opened.context.cookies();
  }
  return opened;
}

/**
 * Opens the window's page at `path` (for example '/tools') in a fresh browser context, signed in
 * (openSignedIn); resolves once the page's own element (`[data-page]`, or `waitFor`) is shown.
 * Returns { context, page, record }.
 */
export async function openApp(shared, path = '/', { waitFor = '[data-page]' } = {}) {
  const opened = await openSignedIn(shared.browser, shared.app);
  await opened.page.locator('.window-frame').waitFor({ timeout: 60000 });
  if (path !== '/') await opened.page.goto(shared.app.origin + path);
  await opened.page.locator(waitFor).first().waitFor({ timeout: 30000 });
  return opened;
}

/** Types `text` into the chat's composer and sends it; resolves with the reply's text. The reply
 *  is the newest one once its id is new: a long chat draws only the replies near the view, so
 *  their count says nothing. */
export async function ask(chat, text) {
  const newest = () => chat.locator('.reply-message').last();
  const before = (await chat.locator('.reply-message').count()) > 0 ? await newest().getAttribute('data-message-id') : null;
  const composer = chat.locator('.chat-input textarea');
  await composer.fill(text);
  await composer.press('Enter');
  await chat.waitForFunction(
    (id) => {
      const replies = document.querySelectorAll('.reply-message');
      return replies.length > 0 && replies[replies.length - 1].getAttribute('data-message-id') !== id;
    },
    before,
    { timeout: 120000 },
  );
  await chat.locator('.thinking-bubble').waitFor({ state: 'detached' });
  return (await newest().locator('.reply-text').innerText()).trim();
}

/**
 * Reads `read()` every `everyMs` until `done(value)` holds (by default: a true value) and
 * resolves with that value; fails after `timeoutMs` naming `what` and the last value read. A
 * read that throws fails at once, unless `retryErrors` (a probe of something still starting).
 */
export async function eventually(
  read,
  { done = Boolean, what = 'the awaited state', timeoutMs = 30000, everyMs = 50, retryErrors = false } = {},
) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await read();
      if (done(last)) return last;
    } catch (error) {
      if (!retryErrors) throw error;
      last = { error: String(error) };
    }
    if (Date.now() >= deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms; last: ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

/** Calls an API operation from inside the page, with its cookie, as the interface does. */
export async function callApi(page, operation, args = {}) {
  return page.evaluate(
    async ([op, body]) => {
      const response = await fetch(`/api/${op}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      return { status: response.status, body: await response.json() };
    },
    [operation, args],
  );
}

/** The console errors, uncaught errors and failed requests a page recorded (expect none). */
/** The text of a code editor (its text box) as its lines show it: the browser keeps a block per
 *  line, a newline that ends a block shows no line of its own, nor does a block's final <br>. */
export function editorText(locator) {
  return locator.evaluate((surface) => {
    const lines = [];
    let run = null;
    const endRun = () => {
      if (run === null) return;
      const parts = run.split('\n');
      if (parts.length > 1 && parts.at(-1) === '') parts.pop();
      lines.push(...parts);
      run = null;
    };
    const walk = (node) => {
      for (let child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.TEXT_NODE) run = (run ?? '') + child.data;
        else if (child.nodeName === 'BR') run = (run ?? '') + '\n';
        else if (child.nodeName === 'DIV' || child.nodeName === 'P') {
          endRun();
          walk(child);
          endRun();
        } else if (child.nodeType === Node.ELEMENT_NODE) walk(child);
      }
    };
    walk(surface);
    endRun();
    return lines.join('\n');
  });
}

export function problems(record) {
  return [...record.console.filter((line) => /^(error|pageerror):/.test(line)), ...record.failures];
}

/** The smallest text of each chart under `scope` as drawn on screen, in CSS px: its font size
 *  times the chart's scale, and the height of its box; hidden labels left out. */
export async function chartTextSizes(scope) {
  return scope.locator('.chart-svg > svg').evaluateAll((svgs) =>
    svgs.map((svg) => {
      const shown = [...svg.querySelectorAll('text')].filter((t) => getComputedStyle(t).display !== 'none' && t.textContent.trim() !== '');
      const scale = svg.getScreenCTM().a;
      return {
        texts: shown.length,
        font: Math.min(...shown.map((t) => Number.parseFloat(getComputedStyle(t).fontSize) * scale)),
        box: Math.min(...shown.map((t) => t.getBoundingClientRect().height)),
        width: svg.getBoundingClientRect().width,
      };
    }),
  );
}

/** problems(), less the loads of the entry page that opening a page by its path cut short. */
export function openedProblems(record) {
  return problems(record).filter((p) => !/ net::ERR_ABORTED$/.test(p));
}

export const SHOT_DIR = process.env.E2E_SHOT_DIR ?? join(root, 'build', 'e2e-shots');

/** Saves a PNG of the page (or of one element's locator) as <SHOT_DIR>/<name>.png; returns the path. */
export async function screenshot(pageOrLocator, name) {
  mkdirSync(SHOT_DIR, { recursive: true });
  const path = join(SHOT_DIR, `${name}.png`);
  await pageOrLocator.screenshot({ path });
  return path;
}

/**
 * Runs statements on the program's database beside it (as another process would) and returns
 * the rows of the last one: [[sql, params], ...].
 */
export function runSql(dir, statements) {
  const script = `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
rows = []
for sql, params in json.loads(sys.argv[2]):
    rows = db.execute(sql, params).fetchall()
db.commit()
print(json.dumps(rows))
`;
  const out = execFileSync('/usr/bin/python3', ['-c', script, join(dir, 'kelvarin.db'), JSON.stringify(statements)]);
  return JSON.parse(String(out));
}

/** Every process below `root`, from the ppid fields of /proc. */
export function descendants(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const queue = [root];
  while (queue.length) for (const child of children.get(queue.shift()) ?? []) out.push(child), queue.push(child);
  return out;
}
