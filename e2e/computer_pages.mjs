// The chat and the Computer page as the desktop-control browser tests drive them, and what they
// read back: the session, the trace of a run, the pages' problems.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { callApi, openApp, problems, recordPage } from './harness.mjs';

const run = promisify(execFile);

/** The model's call of the desktop tool with `input`. */
export const call = (input) => JSON.stringify({ tool: 'os_tool', input });

/** The chat at "/" and the Computer page in a second tab of the same browser context. */
export async function openChatAndComputer(shared) {
  const { context, page: chat, record } = await openApp(shared, '/');
  const computer = await context.newPage();
  const computerRecord = recordPage(computer);
  await computer.goto(shared.app.origin + '/computer');
  await computer.locator('[data-page]').waitFor({ timeout: 30000 });
  return { context, chat, computer, records: [record, computerRecord] };
}

export const desktopSupervisor = async (page) => (await callApi(page, 'list_supervisors')).body.find((s) => s.domain === 'desktop');
export const toolNamed = async (page, name) => (await callApi(page, 'list_tools')).body.find((t) => t.name === name);

export async function desktopToolLinked(page) {
  const tools = await callApi(page, 'list_supervisor_tools', { supervisor_id: (await desktopSupervisor(page)).id });
  return tools.body.some((t) => t.name === 'os_tool');
}

/** The desktop tool on an agent `agent` of the desktop supervisor, through the operations the
 *  workshops call, unless an earlier test linked it. */
export async function linkDesktopTool(page, agent) {
  if (await desktopToolLinked(page)) return;
  const { agent_id } = (await callApi(page, 'create_agent')).body;
  const steps = [
    ['update_agent', { agent_id, fields: { name: agent, domain: 'desktop' } }],
    ['add_agent_tool', { agent_id, tool_id: (await toolNamed(page, 'os_tool')).id }],
    ['add_supervisor_agent', { supervisor_id: (await desktopSupervisor(page)).id, agent_id }],
  ];
  for (const [operation, args] of steps) {
    const { status, body } = await callApi(page, operation, args);
    assert.equal(status, 200, `${operation}: ${JSON.stringify(body)}`);
  }
}

export async function session(page) {
  const { status, body } = await callApi(page, 'load_computer_supervision');
  assert.equal(status, 200, JSON.stringify(body));
  return body;
}

export async function click(page, name) {
  await page.getByRole('button', { name, exact: true }).click();
}

/** The trace events of the newest run of `query`, read from the database beside the program. */
export async function trace(shared, query) {
  const { stdout } = await run('sqlite3', [
    '-json',
    '-cmd',
    '.timeout 10000',
    join(shared.app.dir, 'kelvarin.db'),
    `SELECT e.event_type, e.status, e.tool_name, e.message, e.details FROM execution_events e
       WHERE e.run_id = (SELECT id FROM execution_runs WHERE user_query = '${query.replaceAll("'", "''")}' ORDER BY started_at DESC, id DESC LIMIT 1)
       ORDER BY e.sequence`,
  ]);
  return stdout.trim() ? JSON.parse(stdout) : [];
}

export const ofType = (rows, type, status) => rows.filter((r) => r.event_type === type && (!status || r.status === status));

/** The pages' problems, less loads cut short by a second navigation and `expected`. */
export function unexpected(records, expected = []) {
  return records.flatMap(problems).filter((p) => !p.endsWith('net::ERR_ABORTED') && !expected.some((e) => p.includes(e)));
}
