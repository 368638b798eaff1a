// The operator's own browser, for the tests in which the model's desktop input is aimed at
// Kelvarin's pages: a visible Chromium in kiosk mode that fills a private 1280x800 screen of the
// test's own (so its pointer and keys never meet the other desktop tests), signed in to a
// `--serve` launch beside the fake model server and showing the Computer page.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  CHROMIUM_ARGS,
  QUIET_DESKTOP_ENV,
  callApi,
  chromium,
  eventually,
  recordPage,
  runSql,
  startFakeModelServer,
  startKelvarin,
} from './harness.mjs';
import { privateDisplay } from './private_display.mjs';

/** Resolves with the screen, the program, the browser and its page (recorded from its first
 *  load); `stop()` ends them all. */
export async function openOperatorBrowser() {
  const x = await privateDisplay();
  const runtime = mkdtempSync(join(tmpdir(), 'kelvarin-runtime-'));
  const profile = mkdtempSync(join(tmpdir(), 'kelvarin-chromium-'));
  const env = { ...x.env, ...QUIET_DESKTOP_ENV, XDG_RUNTIME_DIR: runtime };
  const fake = await startFakeModelServer({ models: ['qwen2.5:7b-instruct'] });
  const app = await startKelvarin({ modelUrl: fake.url, env });
  let context;
  const stop = async () => {
    await context?.close();
    await app.stop();
    await fake.stop();
    await x.stop();
    rmSync(runtime, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  };
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: false,
      viewport: null,
      args: [...CHROMIUM_ARGS, '--kiosk'],
      env: { ...process.env, ...env },
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const record = recordPage(page);
    await page.goto(app.entryUrl);
    await page.locator('.window-frame').waitFor({ timeout: 60000 });
    await page.goto(app.origin + '/computer');
    await page.locator('[data-page="ComputerControl"]').waitFor();
    // Screen points are page points only while the page fills the screen.
    await eventually(() => page.evaluate(() => [screenX, screenY, innerWidth, innerHeight, devicePixelRatio].join(',')), {
      done: (v) => v === '0,0,1280,800,1',
      what: 'the browser filling the screen',
    });
    return { x, env, fake, app, context, page, record, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** The newest run of `query`: its status and trace events (ids stay in SQL: they pass 2^53). */
export function runOf(dir, query) {
  const newest = '(SELECT id FROM execution_runs WHERE user_query = ? ORDER BY started_at DESC, id DESC LIMIT 1)';
  const [[status]] = runSql(dir, [[`SELECT status FROM execution_runs WHERE id = ${newest}`, [query]]]);
  const events = runSql(dir, [
    [
      `SELECT event_type, status, tool_name, message, details FROM execution_events WHERE run_id = ${newest} ORDER BY sequence`,
      [query],
    ],
  ]).map(([event_type, status, tool_name, message, details]) => ({
    event_type,
    status,
    tool_name,
    message,
    details,
  }));
  return { status, events };
}

/** The centre of a control on the screen: the page fills the screen from its top left corner. */
export async function screenPoint(locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
}

/** As the operator sets it up on the pages: a desktop agent named `agent` with `tools`, assigned to
 *  the Desktop Supervisor, the `settings` saved and a trusted session started. */
export async function trustedDesktopAgent(page, { agent, tools, settings }) {
  const supervisors = (await callApi(page, 'list_supervisors')).body;
  const known = (await callApi(page, 'list_tools')).body;
  const { agent_id } = (await callApi(page, 'create_agent')).body;
  const steps = [
    ['update_agent', { agent_id, fields: { name: agent, domain: 'desktop' } }],
    ...tools.map((name) => ['add_agent_tool', { agent_id, tool_id: known.find((t) => t.name === name).id }]),
    ['add_supervisor_agent', { supervisor_id: supervisors.find((s) => s.domain === 'desktop').id, agent_id }],
    ...Object.entries(settings).map(([key, value]) => ['save_setting', { key, value }]),
    ['start_trusted_session', {}],
  ];
  for (const [operation, args] of steps) {
    const { status, body } = await callApi(page, operation, args);
    if (status !== 200) throw new Error(`${operation}: ${status} ${JSON.stringify(body)}`);
  }
}
