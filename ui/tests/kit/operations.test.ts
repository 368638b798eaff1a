/// <reference types="node" />
// The TypeScript operation map and the C++ route table name the same operations.
import { describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { OPERATION_NAMES } from '@/state/operations';
import { route_names, route_names_under } from '../support/route_table';

// Vitest runs in ui/ (its config's folder).
const serverDir = resolve(process.cwd(), '..', 'src', 'server');

describe('route table reader', () => {
  it.each([
    ['one aligned line', '{"get_job_status",    Needs::kDatabase, handle_get_job_status},', ['get_job_status']],
    [
      'page groups with comments between',
      `constexpr ApiRoute kRoutes[] = {
         // ---- jobs ----
         {"get_job_status", Needs::kDatabase, jobs::get_status},
         /* ---- tools ---- */
         {"list_tools",     Needs::kDatabase, tools_api::list},
       };`,
      ['get_job_status', 'list_tools'],
    ],
    ['an entry split over lines', '{\n  "save_tool",\n  Needs::kDatabase,\n  handle_save_tool}', ['save_tool']],
    ['a commented-out entry', '// {"old_op", Needs::kDatabase, h},\n{"new_op", Needs::kNothing, h}', ['new_op']],
    ['JSON built in a handler', 'return Json{{"cancelled", ctx.jobs.cancel(id)}};', []],
  ])('%s', (_name, source, expected) => {
    expect(route_names(source)).toEqual(expected);
  });
});

describe('operation map', () => {
  const cpp = route_names_under(serverDir);

  it('reads a table from the C++ sources', () => {
    expect(cpp.length).toBeGreaterThan(0);
  });

  it('lists each C++ operation once', () => {
    expect(cpp.filter((name, i) => cpp.indexOf(name) !== i)).toEqual([]);
  });

  it('mirrors the C++ table', () => {
    const ts = new Set<string>(OPERATION_NAMES);
    const missingInTs = cpp.filter((name) => !ts.has(name));
    const missingInCpp = OPERATION_NAMES.filter((name) => !cpp.includes(name));
    expect({ missingInTs, missingInCpp }).toEqual({ missingInTs: [], missingInCpp: [] });
  });
});

// Type-level cases, checked by the type check (ui_typecheck): arguments follow the map.
export function typedCalls(callOp: typeof import('@/state/api_client').callOp) {
  void callOp('get_all_settings');
  void callOp('get_job_status', { job_id: '1' });
  // @ts-expect-error get_job_status needs its job id
  void callOp('get_job_status');
  // @ts-expect-error ids are decimal text
  void callOp('cancel_job', { job_id: 1 });
  // @ts-expect-error not an operation of the program
  void callOp('drop_database');
}
