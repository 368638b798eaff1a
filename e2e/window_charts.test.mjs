// Charts in the window's engine at 1280x800: the bar chart with a long title, long names and
// large values, forty categories and a pie of many entries, drawn by the program's chart tool,
// each text inside its chart, none overlapping, every category named, at least 11 px; and the
// window itself showing the long chart. The test brings its own X server.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { CHARTS, assertFits, lookAtChart } from './chart_probe.mjs';
import { eventually, KELVARIN, QUIET_DESKTOP_ENV, runSql, SHOT_DIR, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, probing, until, windowShot } from './private_display.mjs';

const run = promisify(execFile);
const WEBKIT_PROBE = new URL('./webkit_probe.py', import.meta.url).pathname;
const FIRST_CONVERSATION = '200,165';

/** The chart reply the program's command line prints for `chart`, the fake model making the call. */
async function rendered(fakeUrl, dir, chart) {
  const call = JSON.stringify({ tool: 'charting', input: { chart_type: chart.type, title: chart.title, labels: chart.labels, data: chart.data } });
  await fetch(`${fakeUrl}/_fake/rules`, { method: 'POST', body: JSON.stringify({ rules: [{ path: '/api/chat', content: call }] }) });
  const { stdout } = await run(KELVARIN, [`draw the ${chart.name} chart`], { cwd: dir, env: { ...process.env, OLLAMA_HOST: fakeUrl }, timeout: 120000 });
  const svg = /<svg[\s\S]*<\/svg>/.exec(stdout)?.[0];
  assert.ok(svg, stdout);
  return `---CHART_SVG---\n${svg}`;
}

test('in WebKit at 1280x800 hard charts fit: every text inside, apart, named and readable', async () => {
  const x = await privateDisplay();
  const fake = await startFakeModelServer();
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-charts-'));
  const charts = CHARTS.slice(0, 3);
  let proc;
  let exited;
  try {
    const statements = [];
    for (const [i, chart] of charts.entries()) {
      const id = 660001 + i;
      // The long chart is the newest, first in the list.
      const at = `3000-01-0${3 - i} 00:00:00`;
      statements.push(
        [`INSERT INTO conversations (id, title, updated_at) VALUES (${id}, 'Chart ${chart.name}', '${at}')`, []],
        [`INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${id}1, ${id}, 'user', 'chart', '${at}')`, []],
        [`INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (${id}2, ${id}, 'assistant', ?, '${at}')`, [await rendered(fake.url, dir, chart)]],
      );
    }
    const app = await startKelvarin({ modelUrl: fake.url, cwd: dir });
    try {
      runSql(dir, statements);
      const probe = spawn('/usr/bin/python3', [WEBKIT_PROBE, app.entryUrl, '1280', '800'], { env: x.env });
      let stdout = '';
      let stderr = '';
      probe.stdout.on('data', (d) => (stdout += d));
      probe.stderr.on('data', (d) => (stderr += d));
      probe.stdin.end(`
        const until = async (test) => {
          for (let i = 0; i < 1200; i++) {
            const found = test();
            if (found) return found;
            await new Promise((r) => setTimeout(r, 50));
          }
          throw new Error('timed out: ' + test);
        };
        const look = ${lookAtChart};
        const seen = [];
        for (const id of ${JSON.stringify(charts.map((_, i) => String(660001 + i)))}) {
          (await until(() => document.querySelector('.conversation-row[data-conversation-id="' + id + '"] button'))).click();
          // The reply stored for this conversation, laid out for the width it has.
          const svg = await until(() => {
            const found = document.querySelector('.reply-message[data-message-id="' + id + '2"] .chart-svg > svg');
            return found && found.dataset.fitWidth === String(Math.round(found.getBoundingClientRect().width)) ? found : null;
          });
          seen.push(look(svg));
        }
        return seen;
      `);
      await new Promise((resolve) => probe.on('exit', resolve));
      const answer = JSON.parse(stdout.trim().split('\n').at(-1) || '{}');
      assert.ok(answer.value, `${stderr}\n${stdout}`);
      charts.forEach((chart, i) => assertFits(answer.value[i], chart, 'WebKit 1280'));
    } finally {
      await app.stop();
    }

    // The window itself opens on the long chart, saved as <SHOT_DIR>/window-chart-fit.png.
    proc = spawn(KELVARIN, [], { cwd: dir, env: { ...x.env, ...QUIET_DESKTOP_ENV, OLLAMA_HOST: fake.url }, stdio: 'ignore' });
    exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
    const { windows } = await until(async () => {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Kelvarin$'], { env: x.env });
      const found = stdout.trim().split('\n').filter(Boolean);
      return { windows: found, ok: found.length > 0 };
    }, 60000, 'the window');
    mkdirSync(SHOT_DIR, { recursive: true });
    const out = join(SHOT_DIR, 'window-chart-fit.png');
    const grid = [];
    for (let gx = 380; gx <= 880; gx += 20) for (let gy = 300; gy <= 640; gy += 20) grid.push(`${gx},${gy}`);
    let clicked = 0;
    await eventually(async () => {
      if (Date.now() - clicked > 3000) {
        clicked = Date.now();
        await run('xdotool', ['mousemove', '--window', windows[0], ...FIRST_CONVERSATION.split(','), 'click', '1', 'mousemove', '--window', windows[0], '32', '700'], { env: x.env });
      }
      const s = await windowShot(x.env, windows[0], out, grid);
      const bars = grid.filter((p) => {
        const [r, g, b] = s.pixels[p];
        return Math.abs(r - 59) < 12 && Math.abs(g - 130) < 12 && Math.abs(b - 246) < 12;
      });
      return { bars: bars.length, ok: bars.length >= 8 };
    }, probing(60000, 'the long chart in the window'));
    console.log(`window screenshot: ${out}`);
  } finally {
    if (proc && proc.exitCode === null) proc.kill('SIGTERM');
    if (exited) await exited;
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
