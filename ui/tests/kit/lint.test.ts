// @vitest-environment node
/// <reference types="node" />
// The lint configurations catch what they are there for: the UI's import boundaries, and unused
// names in every folder of scripts. Each case lints one planted line as if it stood in the named
// file, through the configuration that check_format.sh runs.
import { beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { ESLint } from 'eslint';

const ui = process.cwd();
// The node scripts outside the UI (e2e/, bench/) have the top folder's configuration.
const top = resolve(ui, '..');
const lint = { ui: new ESLint({ cwd: ui }), top: new ESLint({ cwd: top }) };

async function messages(where: keyof typeof lint, file: string, code: string): Promise<string[]> {
  const cwd = where === 'ui' ? ui : top;
  const [result] = await lint[where].lintText(code, { filePath: resolve(cwd, file) });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

// The first lint of each configuration loads its parser and plugins: slow on a busy machine.
beforeAll(async () => {
  await Promise.all([messages('ui', 'src/x.ts', ''), messages('top', 'e2e/x.mjs', '')]);
}, 180_000);

const CROSS_PAGE = /Pages never import each other/;
const OUT_OF_PAGE = /Relative imports stay inside the page/;
const SHARED = /import no page and nothing of src\/main/;
const PAGE_MAIN = /Pages import nothing of src\/main/;
const VIA_API = /through its api\/<operation>\.ts/;

describe('import boundaries', () => {
  it.each([
    ['a page imports another page', 'src/routes/settings/x.ts', "import '@/routes/tools_workshop/tool_logic';", CROSS_PAGE],
    ['a page climbs into another page', 'src/routes/settings/x.ts', "import '../tools_workshop/tool_logic';", OUT_OF_PAGE],
    [
      'a page component climbs out of its page',
      'src/routes/settings/components/x.tsx',
      "import '../../planners_workshop/planner_form';",
      OUT_OF_PAGE,
    ],
    ['a page imports main', 'src/routes/layout/x.tsx', "import { render_route } from '@/main/render_route';", PAGE_MAIN],
    ['a page component imports main', 'src/routes/settings/components/x.tsx', "import '@/main/render_route';", PAGE_MAIN],
    ["a page's api file imports main", 'src/routes/settings/api/x.ts', "import '@/main/api/x';", PAGE_MAIN],
    ['the kit imports a page', 'src/components/x.tsx', "import '@/routes/settings/readiness';", SHARED],
    ['the kit imports main', 'src/components/workshop/x.tsx', "import '../../main/render_route';", SHARED],
    ['the state imports main', 'src/state/x.ts', "import '@/main/head';", SHARED],
    ['the state imports the kit', 'src/state/x.ts', "import '../components/icon';", SHARED],
    [
      'a page component calls an operation itself',
      'src/routes/settings/components/x.tsx',
      "import { useOpQuery } from '@/state/queries';",
      VIA_API,
    ],
    ['a page hook calls the client', 'src/routes/settings/state/x.ts', "import { callOp } from '@/state/api_client';", VIA_API],
    [
      'a Computer page component calls an operation itself',
      'src/routes/computer_control/components/x.tsx',
      "import { useOpMutation } from '@/state/queries';",
      VIA_API,
    ],
    [
      'a Conversations hook calls the client',
      'src/routes/conversations/state/x.ts',
      "import { callOp } from '@/state/api_client';",
      VIA_API,
    ],
    [
      'a page queries React Query itself',
      'src/routes/settings/x.tsx',
      "import { useQuery } from '@tanstack/react-query';",
      VIA_API,
    ],
  ])('%s', async (_name, file, code, rule) => {
    const found = await messages('ui', file, code);
    expect(found.some((m) => m.startsWith('no-restricted-imports') && rule.test(m))).toBe(true);
  });

  it.each([
    [
      'a page imports its own files',
      'src/routes/settings/components/x.tsx',
      "import '../readiness';\nimport '@/routes/settings/readiness';",
    ],
    [
      'a page imports the kit and the state',
      'src/routes/settings/x.ts',
      "import '@/components/icon';\nimport '@/state/records';",
    ],
    ['main imports pages', 'src/main/x.tsx', "import '@/routes/settings/settings';"],
    ['the kit imports the state', 'src/components/x.tsx', "import '@/state/records';\nimport './icon';"],
    [
      "a page's api file calls its operation",
      'src/routes/settings/api/x.ts',
      "import { useQuery } from '@tanstack/react-query';\nimport { opQuery } from '@/state/queries';",
    ],
  ])('%s', async (_name, file, code) => {
    const found = await messages('ui', file, code);
    expect(found.filter((m) => m.startsWith('no-restricted-imports'))).toEqual([]);
  });
});

// What no static import shows: dynamic imports, fetch, the query client, paths that step back up.
describe('roads around the data layer', () => {
  const ORDER = /folders import one way/;
  const VIA_FILES = /reads a file through the state/;
  const restricted = (found: string[], rule: RegExp) =>
    found.some((m) => /^no-restricted-(imports|syntax|globals|properties): /.test(m) && rule.test(m));

  it.each([
    [
      'a dynamic import of the client',
      'src/routes/settings/components/x.ts',
      "export const f = () => import('@/state/api_client');",
      VIA_API,
    ],
    [
      'a dynamic import of the query helpers',
      'src/routes/conversations/state/x.ts',
      "export const f = () => import('@/state/queries');",
      VIA_API,
    ],
    [
      'a dynamic import of React Query in main',
      'src/main/x.ts',
      "export const f = () => import('@tanstack/react-query');",
      VIA_API,
    ],
    [
      'a dynamic import of another page',
      'src/routes/conversations/x.tsx',
      "export const f = () => import('@/routes/settings/settings');",
      CROSS_PAGE,
    ],
    [
      'a dynamic import that climbs out',
      'src/routes/conversations/components/x.ts',
      "export const f = () => import('../../settings/readiness');",
      OUT_OF_PAGE,
    ],
    [
      'a raw fetch in a component',
      'src/routes/conversations/components/x.tsx',
      "export const f = () => fetch('/files/artifacts/1');",
      VIA_FILES,
    ],
    [
      'window.fetch in a hook',
      'src/routes/settings/state/x.ts',
      "export const f = () => window.fetch('/api/list_tools');",
      VIA_FILES,
    ],
    [
      'a raw fetch in an api file',
      'src/routes/settings/api/x.ts',
      "export const f = () => globalThis.fetch('/api/x');",
      VIA_FILES,
    ],
    ['a raw fetch in main', 'src/main/x.ts', "export const f = () => fetch('/api/get_startup_state');", VIA_FILES],
    [
      'a query run through the query client',
      'src/routes/workflow_automation/state/x.ts',
      "import { useQueryClient } from '@tanstack/react-query';\nexport const useF = () => useQueryClient().fetchQuery({ queryKey: ['x'] });",
      VIA_API,
    ],
    [
      'a prefetch in main',
      'src/main/x.ts',
      'export const f = (c: { prefetchQuery: (o: object) => void }) => c.prefetchQuery({});',
      VIA_API,
    ],
    [
      'useSuspenseQuery on a page',
      'src/routes/settings/x.tsx',
      "import { useSuspenseQuery } from '@tanstack/react-query';",
      VIA_API,
    ],
    [
      'useQueries in a hook',
      'src/routes/computer_control/state/x.ts',
      "import { useQueries } from '@tanstack/react-query';",
      VIA_API,
    ],
    [
      'a namespace import of React Query',
      'src/routes/settings/components/x.ts',
      "import * as rq from '@tanstack/react-query';\nexport { rq };",
      VIA_API,
    ],
    [
      'a path down and back up out of the page',
      'src/routes/conversations/x.ts',
      "import './api/../../settings/readiness';",
      OUT_OF_PAGE,
    ],
    [
      'the same from a component',
      'src/routes/conversations/components/x.ts',
      "import '../api/../../../settings/readiness';",
      OUT_OF_PAGE,
    ],
    [
      'an api file imports a component',
      'src/routes/conversations/api/x.ts',
      "import type { A } from '../components/chat_input';\nexport type { A };",
      ORDER,
    ],
    [
      'a hook imports a component',
      'src/routes/conversations/state/x.ts',
      "import { B } from '../components/message_bubble';\nexport { B };",
      ORDER,
    ],
    [
      'a hook imports a component by @/',
      'src/routes/conversations/state/x.ts',
      "import '@/routes/conversations/components/message_bubble';",
      ORDER,
    ],
    [
      'logic imports state',
      'src/routes/conversations/logic/x.ts',
      "import type { K } from '../state/workspace_state';\nexport type { K };",
      ORDER,
    ],
    ['logic imports an api file', 'src/routes/workflow_automation/logic/x.ts', "import '../api/list_workflow_runs';", ORDER],
    ['an api file imports state', 'src/routes/settings/api/x.ts', "import '../state/x';", ORDER],
    [
      'a dynamic import of a component from a hook',
      'src/routes/conversations/state/x.ts',
      "export const f = () => import('../components/chat_input');",
      ORDER,
    ],
  ])('%s', async (_name, file, code, rule) => {
    expect(restricted(await messages('ui', file, code), rule)).toBe(true);
  });

  it.each([
    [
      'an api file runs its query through the client',
      'src/routes/workflow_automation/api/x.ts',
      "import type { QueryClient } from '@tanstack/react-query';\nexport const f = (c: QueryClient) => c.fetchQuery({ queryKey: ['x'] });",
    ],
    [
      'main/api prefetches',
      'src/main/api/x.ts',
      'export const f = (c: { prefetchQuery: (o: object) => void }) => c.prefetchQuery({});',
    ],
    ['the state reads a file', 'src/state/x.ts', "export const f = () => fetch('/files/artifacts/1');"],
    ['main loads a page lazily', 'src/main/x.tsx', "export const f = () => import('@/routes/settings/settings');"],
    [
      'a page loads its own part lazily',
      'src/routes/conversations/components/x.ts',
      "export const f = () => import('./chart_block');",
    ],
    [
      'a hook uses its api and logic',
      'src/routes/conversations/state/x.ts',
      "import '../api/list_artifacts';\nimport '../logic/workboard';\nimport './workspace_state';",
    ],
    [
      'a component uses the state and logic',
      'src/routes/conversations/components/x.ts',
      "import '../state/use_workboard';\nimport '../logic/workboard';",
    ],
    ['an api file uses logic', 'src/routes/conversations/api/x.ts', "import '../logic/composer';"],
    [
      'a hook invalidates through the query client',
      'src/routes/settings/state/x.ts',
      "import { useQueryClient } from '@tanstack/react-query';\nexport const useF = () => useQueryClient().invalidateQueries();",
    ],
    [
      'a fetch method of a record of its own',
      'src/routes/settings/x.ts',
      'export const f = (r: { fetched: number }) => r.fetched;',
    ],
  ])('passes %s', async (_name, file, code) => {
    const found = await messages('ui', file, code);
    // A parse error (rule null) would pass for the wrong reason.
    expect(found.filter((m) => /^(no-restricted-[a-z]+|null):/.test(m))).toEqual([]);
  });
});

describe('unused names', () => {
  it.each([
    ['ui', 'tests/kit/planted.test.ts', 'const planted = 1;\nexport {};'],
    ['ui', 'tools/planted.mjs', 'const planted = 1;'],
    ['ui', 'vite.config.ts', 'const planted = 1;\nexport {};'],
    ['top', 'e2e/planted.test.mjs', 'const planted = 1;'],
    ['top', 'bench/planted_bench.mjs', 'const planted = 1;'],
  ] as const)('in %s/%s', async (where, file, code) => {
    const found = await messages(where, file, code);
    expect(found.some((m) => /no-unused-vars: 'planted'/.test(m))).toBe(true);
  });
});

describe('kit looks on pages', () => {
  const CAPTION = /no-restricted-syntax: A page draws a caption with the kit/;
  const PILL = /no-restricted-syntax: A page draws a pill with the kit/;
  it.each([
    [
      'a caption on a span',
      'src/routes/settings/x.tsx',
      '<span className="text-[10px] font-bold uppercase tracking-widest">x</span>',
      CAPTION,
    ],
    [
      'a caption in one branch of a template',
      'src/routes/settings/components/x.tsx',
      '<div className={`px-2 ${on ? "uppercase tracking-wider" : ""}`}>x</div>',
      CAPTION,
    ],
    [
      'a pill on a Computer page component',
      'src/routes/computer_control/components/x.tsx',
      '<span className="rounded-full border border-amber-200 px-3 py-1">x</span>',
      PILL,
    ],
    [
      'a pill on a span in main',
      'src/main/x.tsx',
      '<span className="rounded-full border border-gray-200 px-3 py-1">x</span>',
      PILL,
    ],
  ])('%s', async (_name, file, jsx, rule) => {
    const found = await messages('ui', file, `export const A = (on: boolean) => (on ? ${jsx} : null);`);
    expect(found.some((m) => rule.test(m))).toBe(true);
  });

  it('a copied caption constant', async () => {
    const code =
      "const HEADING = 'mb-3 text-sm font-bold uppercase tracking-wider';\nexport const A = () => <h3 className={HEADING}>x</h3>;";
    expect((await messages('ui', 'src/routes/settings/x.tsx', code)).some((m) => CAPTION.test(m))).toBe(true);
  });

  it.each([
    ["a kit component's className", 'src/routes/settings/x.tsx', '<Button className="uppercase tracking-wider">x</Button>'],
    ['a status dot', 'src/routes/settings/x.tsx', '<span className="h-1.5 w-1.5 rounded-full bg-blue-500" />'],
    ['a spinner ring', 'src/main/x.tsx', '<div className="animate-spin rounded-full border-4 border-transparent" />'],
    ['the kit itself', 'src/components/x.tsx', '<span className="uppercase tracking-widest">x</span>'],
  ])('passes %s', async (_name, file, jsx) => {
    const code = `const Button = (p: { className: string; children: string }) => <button {...p} />;\nexport const A = () => ${jsx};\nexport { Button };`;
    // A parse error (rule null) would pass for the wrong reason.
    expect((await messages('ui', file, code)).filter((m) => /^(no-restricted-syntax|null):/.test(m))).toEqual([]);
  });
});
