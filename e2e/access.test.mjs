// Who the server answers: only requests naming it as host, from its own origin, with the cookie
// that the one-time entry address handed to one browser; the cookie is HttpOnly and not the token.
import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';
import { openPage, openSignedIn, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();

/** A raw request, so that Host and Origin are exactly what the test says. */
function request(path, { method = 'POST', headers = {}, body = '{}' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: shared.app.port, path, method, headers: { 'Content-Type': 'application/json', ...headers } },
      (res) => {
        let data = '';
        res.on('data', (chunk) => (data += chunk));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
      },
    );
    req.on('error', reject);
    if (method !== 'GET') req.end(body);
    else req.end();
  });
}

/** The first browser's cookie as a Cookie header's name=value. */
function cookie() {
  assert.ok(shared.app.cookies, 'the first browser signed in');
  const [{ name, value }] = shared.app.cookies;
  return `${name}=${value}`;
}

// The address stays where it was seen (the browser's history, a redirected log, the screen): it
// signs in the first browser that opens it, and no one after.
test('the entry address signs one browser in, once, with a cookie that is not its token', async () => {
  const token = new URL(shared.app.entryUrl).searchParams.get('token');
  const first = await openSignedIn(shared.browser, shared.app);
  try {
    await first.page.locator('[data-page]').first().waitFor({ timeout: 60000 });
    const cookies = await first.context.cookies(shared.app.origin);
    assert.equal(cookies.length, 1);
    assert.equal(cookies[0].httpOnly, true);
    assert.equal(cookies[0].sameSite, 'Strict');
    assert.match(cookies[0].value, /^[0-9a-f]{64}$/);
    assert.notEqual(cookies[0].value, token);
    assert.equal(await first.page.evaluate(() => document.cookie), '', 'the cookie is not readable by scripts');

    for (const [width, height] of [[1200, 800], [1280, 800]]) {
      const second = await openPage(shared.browser);
      try {
        await second.page.setViewportSize({ width, height });
        const again = await second.page.goto(shared.app.entryUrl);
        assert.equal(again.status(), 403);
        await second.page.getByRole('heading', { name: 'This address has been used already' }).waitFor();
        assert.match(await second.page.locator('body').innerText(), /start it again: it prints a new one/);
        assert.deepEqual(await second.context.cookies(shared.app.origin), []);
        await screenshot(second.page, `access-spent-address-${width}x${height}`);
        const direct = await second.page.goto(shared.app.origin + '/');
        assert.equal(direct.status(), 401);
      } finally {
        await second.context.close();
      }
    }
    // The token as a cookie opens nothing.
    const asToken = await request('/api/get_startup_state', {
      headers: { Host: shared.app.host, Origin: shared.app.origin, Cookie: `${cookies[0].name}=${token}` },
    });
    assert.equal(asToken.status, 401);

    // The first browser goes on working.
    await first.page.reload();
    await first.page.locator('[data-page]').first().waitFor({ timeout: 60000 });
    const state = await first.page.evaluate(async () => (await fetch('/api/get_startup_state', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).status);
    assert.equal(state, 200);
  } finally {
    await first.context.close();
  }
});

test('refusals', async () => {
  const good = cookie();
  const host = shared.app.host;
  const cases = [
    { what: 'no token', headers: { Host: host }, status: 401, type: 'unauthorized' },
    { what: 'wrong token', headers: { Host: host, Cookie: good.replace(/=.*/, '=' + 'f'.repeat(64)) }, status: 401, type: 'unauthorized' },
    { what: 'foreign host', headers: { Host: `evil.example:${shared.app.port}`, Cookie: good }, status: 403, type: 'forbidden' },
    // Plain loopback names are not this launch's host in a browser's face.
    { what: '127.0.0.1 as host', headers: { Host: `127.0.0.1:${shared.app.port}`, Cookie: good }, status: 403, type: 'forbidden' },
    { what: 'localhost as host', headers: { Host: `localhost:${shared.app.port}`, Cookie: good }, status: 403, type: 'forbidden' },
    { what: 'foreign origin', headers: { Host: host, Cookie: good, Origin: 'http://evil.example' }, status: 403, type: 'forbidden' },
    // A browser names the origin of every POST; a call without one is no page of ours.
    { what: 'no origin', headers: { Host: host, Cookie: good }, status: 403, type: 'forbidden' },
    { what: 'wrong token in the entry address', path: '/auth?token=nope', method: 'GET', headers: { Host: host }, status: 401, type: 'unauthorized' },
  ];
  for (const c of cases) {
    const r = await request(c.path ?? '/api/get_startup_state', { method: c.method, headers: c.headers });
    assert.equal(r.status, c.status, c.what);
    assert.equal(JSON.parse(r.body).error.type, c.type, c.what);
    assert.equal(r.headers['set-cookie'], undefined, c.what);
  }
  const ok = await request('/api/get_startup_state', { headers: { Host: host, Cookie: good, Origin: shared.app.origin } });
  assert.equal(ok.status, 200);
});

test('a browser without the entry address gets nothing, and a page of another origin cannot call in', async () => {
  const { page, context } = await openPage(shared.browser);
  const direct = await page.goto(shared.app.origin + '/');
  assert.equal(direct.status(), 401);
  assert.equal(await page.locator('#main').count(), 0);

  // With the cookie set, a page served from another local origin still cannot use it.
  await context.addCookies(shared.app.cookies);
  await page.goto(shared.app.origin + '/');
  await page.locator('#main').waitFor({ state: 'attached' });

  const other = http.createServer((_, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>other</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  try {
    await page.goto(`http://localhost:${other.address().port}/`);
    const status = await page.evaluate(async (origin) => {
      try {
        const r = await fetch(origin + '/api/get_startup_state', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          credentials: 'include',
          body: '{}',
        });
        return r.status;
      } catch {
        return 'blocked';
      }
    }, shared.app.origin);
    // The preflight is refused (no CORS), so the call never reaches an operation.
    assert.equal(status, 'blocked');
  } finally {
    other.close();
  }
});

// A browser sends a cookie of a host to every port of that host; the token's cookie belongs to
// this launch's own name, so another local service visited in the same browser never sees it.
test('another local service visited in the same browser receives no token', async () => {
  assert.match(new URL(shared.app.origin).hostname, /^k[0-9a-f]{20}\.localhost$/);
  const { page, context } = await openSignedIn(shared.browser, shared.app);
  await page.locator('#main').waitFor({ state: 'attached' });
  const secret = (await context.cookies(shared.app.origin))[0].value;

  const seen = [];
  const other = http.createServer((req, res) => {
    seen.push({ url: req.url, host: req.headers.host, cookie: req.headers.cookie ?? '' });
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>other</title><img src="/pixel.png">');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  try {
    const port = other.address().port;
    for (const origin of [`http://127.0.0.1:${port}`, `http://localhost:${port}`]) {
      await page.goto(origin + '/');
      await page.waitForLoadState('networkidle');
      // A request of the other page's own script, with credentials.
      await page.evaluate(() => fetch('/probe', { credentials: 'include' }).catch(() => {}));
    }
    assert.ok(seen.length >= 4, `the other service saw ${seen.length} requests`);
    for (const r of seen) assert.ok(!r.cookie.includes(secret), `${r.host}${r.url} received the access cookie: ${r.cookie}`);
    // The program's own pages still carry it.
    const back = await page.goto(shared.app.origin + '/');
    assert.equal(back.status(), 200);
  } finally {
    other.close();
    await context.close();
  }
});
