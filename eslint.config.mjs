// Lint for the scripts that run in node outside the UI: the browser and window tests (e2e/) and
// the benchmarks (bench/), with ESLint's recommended rules. They hand functions to the page
// (page.evaluate), so both sets of globals are known. The packages come from the UI's
// node_modules, as the scripts' own playwright-core does. The UI has its own config
// (ui/eslint.config.js).
import { createRequire } from 'node:module';

const require = createRequire(new URL('./ui/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

export default [
  { ignores: ['ui/', 'build*/', 'third_party/', '**/node_modules/'] },
  {
    files: ['eslint.config.mjs', 'e2e/**/*.mjs', 'bench/**/*.mjs'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
    rules: {
      ...js.configs.recommended.rules,
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Patterns of the program's log lines spell their spaces as printed (two after some emoji).
      'no-regex-spaces': 'off',
    },
  },
];
