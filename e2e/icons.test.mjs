// Every icon name the pages use is a glyph of the icon font the program serves. The names are
// read from the pages' source (icon props, icon fields, icon-choosing functions and literal
// glyph spans); each is drawn with the served font in the real program's page, where a name the
// font lacks shows as its letters, several glyphs wide, instead of one square glyph.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { openApp, sharedProgram } from './harness.mjs';

const shared = sharedProgram();
const SOURCE = new URL('../ui/src', import.meta.url).pathname;

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

const literals = (text) => [...text.matchAll(/['"]([a-z0-9_]+)['"]/g)].map((m) => m[1]);

/** The icon names of one source file, each with where it was found. */
function icon_names(text) {
  const found = [];
  const take = (pattern, pick) => {
    for (const m of text.matchAll(pattern)) found.push(...pick(m));
  };
  take(/<Icon\b[^>]*?\bname="([a-z0-9_]+)"/g, (m) => [m[1]]);
  take(/<Icon\b[^>]*?\bname=\{([^}]*)\}/g, (m) => literals(m[1]));
  take(/\b(?:icon|barIcon|saveIcon)="([a-z0-9_]+)"/g, (m) => [m[1]]);
  take(/\b(?:icon|barIcon|saveIcon)=\{([^}]*)\}/g, (m) => literals(m[1]));
  take(/\b(?:icon|barIcon|saveIcon)\s*:\s*'([a-z0-9_]+)'/g, (m) => [m[1]]);
  take(/className="material-icons[^"]*"[^>]*>\s*([a-z0-9_]+)\s*</g, (m) => [m[1]]);
  // Functions that choose an icon return its name.
  take(/function \w*icon\w*\([^)]*\)[^{]*\{([\s\S]*?)\n\}/g, (m) => [...m[1].matchAll(/return ([^;]+);/g)].flatMap((r) => literals(r[1])));
  return found;
}

test('every icon name the pages use is in the bundled icon font', async () => {
  const names = new Set();
  for (const file of sources(SOURCE)) for (const name of icon_names(readFileSync(file, 'utf8'))) names.add(name);
  // The reader finds the names it must: a field, a prop, a chooser function and a literal span.
  for (const known of ['alt_route', 'smart_toy', 'language', 'more_vert', 'hub', 'warning']) assert.ok(names.has(known), `${known} not found by the reader`);
  assert.ok(names.size > 60, `only ${names.size} names found`);

  const { page } = await openApp(shared);
  const widths = await page.evaluate(async (list) => {
    await document.fonts.load('24px "Material Icons"');
    const host = document.createElement('div');
    document.body.append(host);
    const out = {};
    for (const name of list) {
      const span = document.createElement('span');
      span.className = 'material-icons';
      span.style.fontSize = '24px';
      span.textContent = name;
      host.append(span);
      out[name] = span.getBoundingClientRect().width;
    }
    host.remove();
    return { loaded: document.fonts.check('24px "Material Icons"'), out };
  }, [...names].sort());
  assert.ok(widths.loaded, 'the icon font did not load');
  const missing = Object.entries(widths.out).filter(([, width]) => width > 26.5).map(([name, width]) => `${name} (${width} px)`);
  assert.deepEqual(missing, [], `names the font lacks, of ${names.size}: ${[...names].sort().join(' ')}`);
  await page.context().close();
});
