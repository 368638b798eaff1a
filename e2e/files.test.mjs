// Files reach the page through the file routes by record id: an attachment's image shows in an
// <img> under the program's Content-Security-Policy, an SVG artifact opened as a page runs none
// of its scripts, and a record naming a file outside the program's folders gets nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { callApi, openApp, problems, screenshot, sharedProgram } from './harness.mjs';

const shared = sharedProgram();
const LOGO = new URL('../ui/public/assets/kelvarin.png', import.meta.url).pathname;

/** Inserts rows into the program's database (beside it, as another process would). */
function insertRows(dir, statements) {
  const script = `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=30)
for sql, params in json.loads(sys.argv[2]):
    db.execute(sql, params)
db.commit()
`;
  execFileSync('/usr/bin/python3', ['-c', script, join(dir, 'kelvarin.db'), JSON.stringify(statements)]);
}

test('an attachment image shows in <img>, an SVG runs no script, a foreign path is a 404', async () => {
  const { page, record } = await openApp(shared);
  const png = readFileSync(LOGO);
  const upload = await callApi(page, 'upload_attachment', { filename: 'logo.png', data: png.toString('base64') });
  assert.equal(upload.status, 200, JSON.stringify(upload.body));
  assert.equal(upload.body.file_path, 'kelvarin_files/logo.png');

  const dir = shared.app.dir;
  mkdirSync(join(dir, 'kelvarin_files'), { recursive: true });
  writeFileSync(
    join(dir, 'kelvarin_files', 'chart.svg'),
    '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>document.title = "ran"</script><rect width="10" height="10"/></svg>',
  );
  writeFileSync(join(dir, 'outside.png'), png);
  // Ids are chosen far from the program's own.
  insertRows(dir, [
    ["INSERT INTO conversations (id, title) VALUES (9001, 'files')", []],
    ["INSERT INTO messages (id, conversation_id, role, content) VALUES (9002, 9001, 'user', 'see')", []],
    ['INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES (9003, 9002, ?, ?, ?, ?)',
      ['logo.png', upload.body.file_path, 'image/png', png.length]],
    ['INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES (9004, 9002, ?, ?, ?, ?)',
      ['outside.png', join(dir, 'outside.png'), 'image/png', png.length]],
    ["INSERT INTO artifacts (id, conversation_id, kind, label, file_path, content_type) VALUES (9005, 9001, 'image', 'chart', ?, 'image/svg+xml')",
      ['kelvarin_files/chart.svg']],
  ]);

  const shown = await page.evaluate(async () => {
    const load = (src) =>
      new Promise((resolve) => {
        const img = document.createElement('img');
        img.onload = () => resolve({ loaded: true, width: img.naturalWidth });
        img.onerror = () => resolve({ loaded: false, width: 0 });
        img.src = src;
        img.id = src.replace(/\W/g, '_');
        document.body.appendChild(img);
      });
    return { own: await load('/files/attachments/9003'), outside: await load('/files/attachments/9004') };
  });
  assert.deepEqual(shown.own, { loaded: true, width: png.readUInt32BE(16) });
  assert.deepEqual(shown.outside, { loaded: false, width: 0 });
  await screenshot(page.locator('#_files_attachments_9003'), 'files-attachment-image');
  // The one expected failure is the foreign path's 404 (Chromium logs it without its address);
  // the policy refused nothing.
  assert.deepEqual(
    problems(record).filter((p) => !p.includes('/files/attachments/9004')),
    ['error: Failed to load resource: the server responded with a status of 404 (Not Found)'],
  );
  assert.equal(record.console.filter((line) => /Content Security Policy/i.test(line)).length, 0, record.console.join('\n'));

  const svg = await page.goto(shared.app.origin + '/files/artifacts/9005');
  assert.equal(svg.status(), 200);
  assert.equal(svg.headers()['content-type'], 'image/svg+xml; charset=utf-8');
  assert.match(svg.headers()['content-security-policy'], /^sandbox;/);
  assert.notEqual(await page.title(), 'ran');
});
