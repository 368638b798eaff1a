// Lint for the UI sources, their tests and the build's scripts and configs: the recommended rules of ESLint, typescript-eslint and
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

/** The import patterns a file may not use, each with the rule it breaks; `paths` as the rule takes them. */
const forbid = (patterns, paths = []) => ['error', { patterns: patterns.map(([regex, message]) => ({ regex, message })), paths }];

// A page calls the program only through its api/ folder: one file per operation.
const VIA_API = 'A page calls an operation through its api/<operation>.ts (see ui/README.md).';
const DATA_LAYER = [
  { name: '@/state/api_client', importNames: ['call', 'callOp'], message: VIA_API },
  { name: '@/state/queries', importNames: ['useOpQuery', 'useOpMutation', 'opQuery'], message: VIA_API },
  { name: '@tanstack/react-query', importNames: ['useQuery', 'useMutation'], message: VIA_API },
];
/** A page imports no other page (what two pages share belongs in the kit) and nothing of main
 *  (which composes the pages); relative imports stay inside it; outside api/ it calls no
 *  operation itself. */
function pageBoundary(page) {
  const other = [`^@/routes/(?!${page}/)`, 'Pages never import each other: move what two pages share into the kit.'];
  const main = ['^@/main/', 'Pages import nothing of src/main, which composes them: what a page needs belongs in the kit or the state.'];
  const up = (depth) => [`^(\\.\\./){${depth}}`, `Relative imports stay inside the page; use @/ for the kit and the state.`];
  const api = `src/routes/${page}/api/**/*.{ts,tsx}`;
  return [
    { files: [`src/routes/${page}/*.{ts,tsx}`], rules: { 'no-restricted-imports': forbid([other, main, up(1)], DATA_LAYER) } },
    {
      files: [`src/routes/${page}/*/**/*.{ts,tsx}`],
      ignores: [api],
      rules: { 'no-restricted-imports': forbid([other, main, up(2)], DATA_LAYER) },
    },
    { files: [api], rules: { 'no-restricted-imports': forbid([other, main, up(2)]) } },
  ];
}

// A page draws captions and pills with the kit (Caption, Badge / StatusBadge): a class string on
// an HTML element, or a module constant, that holds one of their patterns is refused. A kit
// component's className (a Button's) is not looked at.
const CAPTION = '(?=.*\\buppercase\\b)(?=.*\\btracking-)';
const PILL = '(?=.*\\brounded-full\\b)(?=.*(^|\\s)border(\\s|$))(?=.*\\bpx-)';
const KIT_LOOKS = [
  [CAPTION, 'A page draws a caption with the kit: Caption (look, size, tone), see ui/README.md.'],
  [PILL, 'A page draws a pill with the kit: Badge or StatusBadge, see ui/README.md.'],
].flatMap(([pattern, message]) => {
  const text = `:matches(Literal[value=/^${pattern}/], TemplateElement[value.raw=/^${pattern}/])`;
  return [
    { selector: `JSXOpeningElement[name.name=/^[a-z]/] > JSXAttribute[name.name="className"] ${text}`, message },
    { selector: `Program > VariableDeclaration > VariableDeclarator ${text}`, message },
  ];
});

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
  {
    // The build's own scripts and configs run in node.
    files: ['eslint.config.js', 'vite.config.ts', 'tools/**/*.mjs'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
  },
  ...PAGES.flatMap(pageBoundary),
  {
    files: ['src/main/**/*.{ts,tsx}'],
    ignores: ['src/main/api/**'],
    rules: { 'no-restricted-imports': forbid([], DATA_LAYER) },
  },
  {
    files: ['src/routes/**/*.tsx', 'src/main/**/*.tsx'],
    rules: { 'no-restricted-syntax': ['error', ...KIT_LOOKS] },
  },
  {
    files: ['src/components/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': forbid([
        ['^@/(routes|main)/', SHARED],
        ['^\\.\\./(\\.\\./)*(routes|main)/', SHARED],
      ]),
    },
  },
  {
    files: ['src/state/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': forbid([
        ['^@/(routes|main|components)/', SHARED + ' The state sits below the kit as well.'],
        ['^\\.\\./', SHARED + ' The state sits below the kit as well.'],
      ]),
    },
  },
);
