// Copies the syntax highlighter and the icon font from node_modules into public/, so the program
// serves them itself and the window never reaches a content network.
import { mkdirSync, copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'package.json'));
const prismDir = dirname(require.resolve('prismjs/package.json'));
const prismVersion = JSON.parse(readFileSync(join(prismDir, 'package.json'), 'utf8')).version;
const iconsDir = join(dirname(require.resolve('material-icons/package.json')), 'iconfont');

function put(to, data) {
  mkdirSync(dirname(to), { recursive: true });
  writeFileSync(to, data);
}

const prismOut = join(root, 'public', 'ajax', 'libs', 'prism', prismVersion);
// prism.min.js is the core with its default grammars, as the hosted bundle is.
const core = ['core', 'markup', 'css', 'clike', 'javascript']
  .map((name) => readFileSync(join(prismDir, 'components', `prism-${name}.min.js`), 'utf8'))
  .join('\n');
put(join(prismOut, 'prism.min.js'), core);
for (const name of ['python', 'c', 'markdown']) {
  put(join(prismOut, 'components', `prism-${name}.min.js`),
      readFileSync(join(prismDir, 'components', `prism-${name}.min.js`)));
}
put(join(prismOut, 'themes', 'prism-tomorrow.min.css'), readFileSync(join(prismDir, 'themes', 'prism-tomorrow.min.css')));

const iconsOut = join(root, 'public', 'assets', 'material-icons');
mkdirSync(iconsOut, { recursive: true });
copyFileSync(join(iconsDir, 'filled.css'), join(iconsOut, 'material-icons.css'));
copyFileSync(join(iconsDir, 'material-icons.woff2'), join(iconsOut, 'material-icons.woff2'));
copyFileSync(join(iconsDir, 'material-icons.woff'), join(iconsOut, 'material-icons.woff'));
