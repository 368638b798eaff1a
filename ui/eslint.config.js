// Lint for the UI sources and their tests: the recommended rules of ESLint, typescript-eslint and
// React's hooks, plus the import boundaries of ui/README.md. Formatting is Prettier's
// (.prettierrc.json), so no style rules here.
import { readdirSync } from 'node:fs';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const PAGES = readdirSync(new URL('./src/routes', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const SHARED =
  'The kit (src/components) and the state (src/state) serve every page: they import no page and nothing of src/main.';

/** The import patterns a file may not use, each with the rule it breaks. */
const forbid = (...patterns) => ['error', { patterns: patterns.map(([regex, message]) => ({ regex, message })) }];

/** A page imports no other page (what two pages share belongs in the kit); relative imports stay inside it. */
function pageBoundary(page) {
  const other = [`^@/routes/(?!${page}/)`, 'Pages never import each other: move what two pages share into the kit.'];
  const up = (depth) => [`^(\\.\\./){${depth}}`, `Relative imports stay inside the page; use @/ for the kit and the state.`];
  return [
    { files: [`src/routes/${page}/*.{ts,tsx}`], rules: { 'no-restricted-imports': forbid(other, up(1)) } },
    { files: [`src/routes/${page}/*/**/*.{ts,tsx}`], rules: { 'no-restricted-imports': forbid(other, up(2)) } },
  ];
}

export default tseslint.config(
  { ignores: ['dist/', 'public/', 'node_modules/'] },
  {
    files: ['src/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      // An argument kept for its name in a signature is marked with a leading underscore.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  ...PAGES.flatMap(pageBoundary),
  {
    files: ['src/components/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': forbid(['^@/(routes|main)/', SHARED], ['^\\.\\./(\\.\\./)*(routes|main)/', SHARED]) },
  },
  {
    files: ['src/state/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': forbid(
        ['^@/(routes|main|components)/', SHARED + ' The state sits below the kit as well.'],
        ['^\\.\\./', SHARED + ' The state sits below the kit as well.'],
      ),
    },
  },
);
