// The approval flow in the window face under an X server: a user working in a terminal that
// records every key switches to Kelvarin and asks for a desktop request there, which stops for
// approval naming that terminal; the user opens the Computer page, approves, goes back to Chat
// and says "continue" there, and exactly the approved text reaches the terminal the user came
// from. The window is driven through the X server only as a user drives it: clicks and keys, no
// window activated by the test and no reply of the model held back.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { runSql, startFakeModelServer, startKelvarin } from './harness.mjs';
import { privateDisplay, until } from './private_display.mjs';
import { openWindowFace, SIDEBAR_ICON, sendFromComposer, sqlValue } from './window_face.mjs';

// Points of the window at 1280x800, maximised: the sidebar's Chat and Computer icons.
const CHAT_ICON = ['32', '143'];
const COMPUTER_ICON = ['32', '335'];
const CHOSEN_ROW = '250,165'; // the first row of the conversation list
const BRAND_BLUE = [37, 99, 235]; // the kit's primary button fill, #2563eb
const BLUE_50 = [239, 246, 255];
const near = (pixel, colour, tolerance) => pixel.every((v, i) => Math.abs(v - colour[i]) <= tolerance);

test('in the window, a held desktop action approved on the Computer page runs on "continue" in the same conversation', async () => {
  const x = await privateDisplay();
  const REQUEST = 'please type the greeting on the desktop';
  const TEXT = 'echo approved  text';
  const call = JSON.stringify({
    tool: 'os_tool',
    input: { action: 'type_text', text: TEXT },
  });
  const fake = await startFakeModelServer({
    models: ['qwen2.5:7b-instruct'],
    rules: [
      { path: '/api/chat', contains: 'conversation title', content: 'Desktop' },
      {
        path: '/api/chat',
        contains: 'GOAL: ' + REQUEST,
        content: call,
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: continue\\nTASK: ',
        content: call,
        times: 1,
      },
      {
        path: '/api/chat',
        contains: 'GOAL: continue\\nTASK: ',
        content: JSON.stringify({
          status: 'completed',
          summary: 'Typed.',
          evidence: [],
          verified: true,
        }),
      },
    ],
  });
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-window-approval-'));
  // The desktop tool on an agent of the desktop supervisor.
  const seeder = await startKelvarin({ modelUrl: fake.url, cwd: dir });
  runSql(dir, [
    [
      "INSERT INTO agents (id, name, description, instructions, model, domain) VALUES (650001, 'Desktop Operator', '', 'Works.', '', 'desktop')",
      [],
    ],
    ["INSERT INTO agent_tools (id, agent_id, tool_id) SELECT 650002, 650001, id FROM tools WHERE name = 'os_tool'", []],
    [
      "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) SELECT 650003, id, 650001 FROM supervisors WHERE domain = 'desktop'",
      [],
    ],
  ]);
  await seeder.stop();

  const keys = join(dir, 'keys.txt');
  let recorder;
  let face;
  try {
    face = await openWindowFace({ x, dir, modelUrl: fake.url, name: 'kelvarin-window-approval' });
    const { xid, xdo } = face;
    const shot = (id, file, points) => face.shot(id, file, points);
    const search = async (name) => {
      // xdotool fails while no window matches yet.
      const { stdout } = await xdo('search', '--onlyvisible', '--name', name).catch(() => ({ stdout: '' }));
      const found = stdout.trim().split('\n').filter(Boolean);
      return { id: found[0], ok: found.length === 1 };
    };
    // A primary button of the Computer page: a filled block of the kit's blue (not blue
    // lettering) whose left neighbour passes `beside`; the page is scrolled until one shows, and
    // it counts once found at the same place twice (the page has stopped scrolling under it).
    const grid = [];
    for (let gx = 110; gx <= 500; gx += 6) for (let gy = 60; gy <= 790; gy += 4) grid.push(`${gx},${gy}`);
    const findButton = async (file, beside, what) => {
      let seen;
      const found = await until(
        async () => {
          const s = await shot(xid, file, grid);
          const blue = (px, py) => s.pixels[`${px},${py}`] && near(s.pixels[`${px},${py}`], BRAND_BLUE, 12);
          const hit = grid.find((p) => {
            const [px, py] = p.split(',').map(Number);
            const left = s.pixels[`${px - 6},${py}`];
            const filled = [0, 6, 12, 18].every((dx) => blue(px + dx, py) && blue(px + dx, py + 8));
            return filled && left && beside(left);
          });
          if (!hit) await xdo('mousemove', '--window', xid, '700', '500', 'click', '--repeat', '3', '5');
          const still = hit !== undefined && hit === seen;
          seen = hit;
          return { point: hit?.split(',').map(Number), ok: still };
        },
        60000,
        what,
      );
      // Inside the block of blue the search found.
      await xdo('mousemove', '--window', xid, String(found.point[0] + 9), String(found.point[1] + 4), 'click', '1');
    };

    // The user starts an approval session on the Computer page, with its one blue session
    // button, and goes back to Chat.
    await xdo('mousemove', '--window', xid, ...COMPUTER_ICON, 'click', '1');
    await findButton('kelvarin-window-approval-session.png', (left) => !near(left, BRAND_BLUE, 12), 'the Start Approval Session button');
    await until(
      async () => ({ ok: (await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_session_state'")) === 'approval_session' }),
      30000,
      'the approval session',
    );
    await xdo('mousemove', '--window', xid, ...CHAT_ICON, 'click', '1');
    await until(
      async () => {
        const [sr, , sb] = (await shot(xid, 'kelvarin-window-approval-chat.png')).pixels[SIDEBAR_ICON];
        return { ok: sb > sr && sb > 200 };
      },
      30000,
      'the Chat page',
    );

    // The user works in a terminal that opens over the window and takes the keyboard focus.
    recorder = spawn(
      'xterm',
      ['-T', 'Kelvarin Key Recorder', '-geometry', '60x8+300+500', '-e', 'sh', '-c', `stty raw -echo; exec cat > '${keys}'`],
      {
        env: x.env,
        stdio: 'ignore',
      },
    );
    const { id: terminal } = await until(() => search('^Kelvarin Key Recorder$'), 60000, 'the key recorder');
    await until(async () => ({ ok: existsSync(keys) }), 30000, 'the key recording');
    await until(
      async () => ({ ok: (await xdo('getactivewindow')).stdout.trim() === terminal }),
      30000,
      "the terminal's focus",
    );

    // Then switches to Kelvarin with a click into the composer, and asks: the request stops for
    // approval, naming the terminal as the window the text will go to.
    await sendFromComposer(face, REQUEST, 'kelvarin-window-approval');
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_approval_state'")) === 'pending',
        messages: await sqlValue(dir, "SELECT group_concat(content, ' | ') FROM messages"),
        runs: await sqlValue(
          dir,
          "SELECT group_concat(status || ': ' || coalesce(error_message, ''), ' | ') FROM execution_runs",
        ),
        output: face.output().slice(-3000),
      }),
      60000,
      'the held action',
    );
    assert.equal(
      await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_pending_action'"),
      'os_tool -> type_text "echo approved" + 2 spaces + "text" in window "Kelvarin Key Recorder" (xterm)',
    );
    const conversation = await sqlValue(dir, `SELECT conversation_id FROM messages WHERE content = '${REQUEST}'`);
    assert.equal(await sqlValue(dir, `SELECT status FROM execution_runs WHERE user_query = '${REQUEST}'`), 'awaiting_approval');

    // On the Computer page the Approve button is the blue one inside the light blue panel of the
    // pending action; the page scrolls until it shows.
    await xdo('mousemove', '--window', xid, ...COMPUTER_ICON, 'click', '1');
    await findButton('kelvarin-window-approval-computer.png', (left) => near(left, BLUE_50, 6), 'the Approve button');
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_approval_state'")) === 'approved_once',
      }),
      30000,
      'the approval',
    );

    // Back in the chat the waiting conversation is open, and "continue" goes to it.
    await xdo('mousemove', '--window', xid, ...CHAT_ICON, 'click', '1');
    // Its row in the conversation list shows chosen (the list has no other).
    await until(
      async () => {
        const s = await shot(xid, 'kelvarin-window-approval-back.png', [CHOSEN_ROW]);
        return { ok: near(s.pixels[CHOSEN_ROW], BLUE_50, 6) };
      },
      30000,
      'the waiting conversation',
    );
    await sendFromComposer(face, 'continue', 'kelvarin-window-approval');
    await until(
      async () => {
        const requests = await (await fetch(fake.url + '/_fake/requests')).json();
        return {
          ok: requests.some((r) => r.body.includes('GOAL: continue\\nTASK: ')),
        };
      },
      60000,
      'the continued request',
    );
    await shot(xid, 'kelvarin-window-approval-continue.png');
    assert.equal(await sqlValue(dir, "SELECT conversation_id FROM messages WHERE content = 'continue'"), conversation);
    // The approved text goes to the terminal the user came from, which the program brings forward.
    await until(async () => ({ ok: readFileSync(keys, 'latin1').length >= TEXT.length }), 60000, 'the typed text');
    assert.equal(readFileSync(keys, 'latin1'), TEXT);
    await until(
      async () => ({
        ok: (await sqlValue(dir, "SELECT status FROM execution_runs WHERE user_query = 'continue'")) === 'completed',
      }),
      60000,
      'the run',
    );
    assert.equal(await sqlValue(dir, "SELECT value FROM settings WHERE key = 'computer_session_action_count'"), '1');
  } finally {
    await face?.stop();
    recorder?.kill();
    await fake.stop();
    await x.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
