// Lint for the browser tests: ESLint's recommended rules. The tests run in node and hand
// functions to the page (page.evaluate), so both sets of globals are known. The packages come
// from the UI's node_modules, as the tests' own playwright-core does.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

export default [
  {
    files: ['**/*.mjs'],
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
