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

// A page calls the program only through its api/ folder: one file per operation.
const VIA_API = 'A page calls an operation through its api/<operation>.ts (see ui/README.md).';
const VIA_FILES = 'A page reads a file through the state (src/state/files.ts), as it calls an operation through its api/ folder.';
// The hooks and factories that run a query or a mutation, whatever they are called.
const QUERY_HOOKS = [
  'useQuery',
  'useMutation',
  'useSuspenseQuery',
  'useQueries',
  'useSuspenseQueries',
  'useInfiniteQuery',
  'useSuspenseInfiniteQuery',
  'usePrefetchQuery',
  'usePrefetchInfiniteQuery',
  'queryOptions',
  'infiniteQueryOptions',
];
const DATA_LAYER = [
  { name: '@/state/api_client', importNames: ['call', 'callOp'], message: VIA_API },
  { name: '@/state/queries', importNames: ['useOpQuery', 'useOpMutation', 'opQuery'], message: VIA_API },
  { name: '@tanstack/react-query', importNames: QUERY_HOOKS, message: VIA_API },
];
// The roads around the data layer that no import names: a request sent with fetch, and a query
// run through the query client (useQueryClient().fetchQuery(...)).
const RAW_FETCH = {
  'no-restricted-globals': ['error', { name: 'fetch', message: VIA_FILES }],
  'no-restricted-properties': [
    'error',
    ...['window', 'globalThis', 'self'].map((object) => ({ object, property: 'fetch', message: VIA_FILES })),
  ],
};
const CLIENT_RUNS = [
  'fetchQuery',
  'prefetchQuery',
  'ensureQueryData',
  'fetchInfiniteQuery',
  'prefetchInfiniteQuery',
  'ensureInfiniteQueryData',
];
const OUTSIDE_DATA = {
  ...RAW_FETCH,
  'no-restricted-properties': [
    ...RAW_FETCH['no-restricted-properties'],
    ...CLIENT_RUNS.map((property) => ({ property, message: VIA_API })),
  ],
};
// esquery reads a regular expression up to its first slash: a slash inside is written \x2F.
const dynamic = ([regex, message]) => ({
  selector: `ImportExpression[source.value=/${regex.replaceAll('/', '\\x2F')}/]`,
  message,
});
const DYNAMIC_DATA = dynamic(['^(@/state/(api_client|queries)|@tanstack/react-query)$', VIA_API]);

// A page's folders import one way: its components use its state, the state its api and logic,
// the api its logic; logic is pure and imports none of them.
const ORDER = "A page's folders import one way: components, then state, then api, then logic (see ui/README.md).";
const BELOW = { components: [], state: ['components'], api: ['components', 'state'], logic: ['components', 'state', 'api'] };

/** A page imports no other page (what two pages share belongs in the kit) and nothing of main
 *  (which composes the pages); relative imports stay inside it, and a path never steps down and
 *  back up with `..`; its folders import in order; outside api/ it calls no operation itself,
 *  by no road: a static or a dynamic import, fetch, or the query client. */
function pageBoundary(page) {
  const other = [`^@/routes/(?!${page}/)`, 'Pages never import each other: move what two pages share into the kit.'];
  const main = [
    '^@/main/',
    'Pages import nothing of src/main, which composes them: what a page needs belongs in the kit or the state.',
  ];
  const out = 'Relative imports stay inside the page; use @/ for the kit and the state.';
  const up = (depth) => [`^(\\.\\./){${depth}}`, out];
  const detour = [
    '(^|/)(?!\\.\\.(/|$))[^/]+/(.*/)?\\.\\.(/|$)',
    `${out} A path that steps down and back up with .. is written as the path it means.`,
  ];
  const order = (folder) =>
    BELOW[folder]?.length ? [[`^((\\.\\./)+|@/routes/${page}/)(${BELOW[folder].join('|')})(/|$)`, ORDER]] : [];
  const group = (files, ignores, depth, folder, data) => {
    const patterns = [other, main, up(depth), detour, ...order(folder)];
    const syntax = [...patterns.map(dynamic), ...(data ? [DYNAMIC_DATA] : [])];
    return ['ts', 'tsx'].map((ext) => ({
      files: files.map((f) => `${f}.${ext}`),
      ignores: ignores.map((f) => `${f}.${ext}`),
      rules: {
        'no-restricted-imports': forbid(patterns, data ? DATA_LAYER : []),
        'no-restricted-syntax': ['error', ...syntax, ...(ext === 'tsx' ? KIT_LOOKS : [])],
        ...(data ? OUTSIDE_DATA : RAW_FETCH),
      },
    }));
  };
  const root = `src/routes/${page}`;
  const sub = (folder) => `${root}/${folder}/**/*`;
  return [
    ...group([`${root}/*`], [], 1, null, true),
    ...group([`${root}/*/**/*`], ['api', 'state', 'logic'].map(sub), 2, 'components', true),
    ...group([sub('state')], [], 2, 'state', true),
    ...group([sub('logic')], [], 2, 'logic', true),
    ...group([sub('api')], [], 2, 'api', false),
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
    rules: {
      'no-restricted-imports': forbid([], DATA_LAYER),
      'no-restricted-syntax': ['error', DYNAMIC_DATA],
      ...OUTSIDE_DATA,
    },
  },
  {
    files: ['src/main/**/*.tsx'],
    ignores: ['src/main/api/**'],
    rules: { 'no-restricted-syntax': ['error', DYNAMIC_DATA, ...KIT_LOOKS] },
  },
  {
    files: ['src/main/api/**/*.tsx'],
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
