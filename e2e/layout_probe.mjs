// What the Conversations page's first screen must keep at any window size: a conversation with
// a long title, decision chips, a failed run with its banner and a work item chosen. The case is
// seeded with SQL and opened and measured by a script inside the page, so that Chromium
// (page.evaluate) and WebKit (webkit_probe.py) run the same steps.
import assert from 'node:assert/strict';

export const CASE_TITLE = 'Quarterly Markdown Report Planning Session';

export const GUIDE =
  'Model backend unavailable. Kelvarin could not reach Ollama on `http://127.0.0.1:11434`.\n\nTry this:\n' +
  '1. Start Ollama with `ollama serve`\n2. Check it responds with `ollama list`\n' +
  '3. Pull at least one model, then select it in Settings if needed, for example `ollama pull qwen3:8b`\n\n' +
  'After Ollama is healthy, send the message again.';

const DECISION = JSON.stringify({
  route: 'single_domain',
  domain: 'web',
  personality_mode: 'operator',
  reason: 'The request names a page on the web and asks for its contents checked against the notes of last quarter.',
});

const quote = (text) => `'${text.replaceAll("'", "''")}'`;

/** SQL for conversation `c`: 30 messages (the guide and a one-line callout among the replies),
 *  a failed newest run with its decision and marker lines in its query, a note, a work item. */
export function caseSql(c) {
  const rows = Array.from({ length: 30 }, (_, i) => {
    const role = i % 2 ? 'assistant' : 'user';
    const text = i === 27 ? GUIDE : i === 29 ? 'Checked.\n> [!WARNING] Could not verify the file.' : `Message number ${i}`;
    return `(${c}${String(i).padStart(2, '0')}, ${c}, '${role}', ${quote(text)}, '2999-01-01 00:00:${String(i).padStart(2, '0')}')`;
  });
  const query = `Summarise the notes\n\nARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{"id":${c}7,"label":"Notes","kind":"note"}]]`;
  return (
    `INSERT INTO conversations (id, title, updated_at) VALUES (${c}, ${quote(CASE_TITLE)}, '2999-12-31 00:00:00');` +
    `INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES ${rows.join(',')};` +
    `INSERT INTO execution_runs (id, conversation_id, user_query, status, error_message, started_at, finished_at) VALUES (${c}5, ${c}, ${quote(query)}, 'failed', ${quote(GUIDE)}, '2999-01-01 00:01:00', '2999-01-01 00:01:05');` +
    `INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, message, details, created_at) VALUES (${c}51, ${c}5, 1, 'orchestration_decision', 'completed', 'web', 'Orchestrator chose single_domain.', ${quote(DECISION)}, '2999-01-01 00:01:01');` +
    `INSERT INTO artifacts (id, conversation_id, kind, label, content, created_at) VALUES (${c}7, ${c}, 'note', 'Notes', 'Quarter notes.', '2999-01-01 00:00:00');` +
    `INSERT INTO work_items (id, conversation_id, title, status, surface_kind, prompt, updated_at) VALUES (${c}8, ${c}, 'Check the page against the notes', 'queued', 'summary', 'Check the page against the quarter notes and list what differs.', '2999-01-01 00:00:00');`
  );
}

/** A function body for the page: opens conversation `c`, waits for its chips and banner, chooses
 *  its work item for the composer, starts at the top and waits for the chat at its end; returns
 *  HEADER_PROBE's measures. */
export function openCaseScript(c) {
  return `
    const until = async (test) => {
      for (let i = 0; i < 1200; i++) {
        const found = test();
        if (found) return found;
        await new Promise((r) => setTimeout(r, 50));
      }
      throw new Error('timed out: ' + test);
    };
    (await until(() => document.querySelector('.conversation-row[data-conversation-id="${c}"] button'))).click();
    await until(() => document.querySelector('.run-failure') && document.querySelectorAll('.workspace-chips span').length === 3);
    const use = await until(() =>
      [...document.querySelectorAll('.work-item-card[data-work-item="${c}8"] button')].find((b) => b.textContent.includes('Use in Composer')));
    use.click();
    await until(() => document.querySelector('.work-item-banner'));
    // In one column the side column follows below the chat; the user starts at the top.
    document.querySelector('.workspace-main').scrollTo(0, 0);
    // The header grew after the messages had loaded: the chat must still be at its end.
    await until(() => {
      const chat = document.getElementById('chat-scroll-container');
      return chat.scrollHeight - chat.scrollTop - chat.clientHeight < 2;
    });
    return ${HEADER_PROBE};
  `;
}

/** Measures the header, the title and the composer of the open conversation. */
const HEADER_PROBE = `(() => {
  const header = document.querySelector('.workspace-header');
  const title = document.querySelector('.workspace-title');
  // A word split over two lines has pieces on two line tops.
  const broken = [];
  const walker = document.createTreeWalker(header, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement.closest('.workspace-title')) continue;
    for (const m of node.data.matchAll(/\\S+/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (tops.size > 1) broken.push(m[0]);
    }
  }
  const text = title.firstChild;
  const twenty = document.createRange();
  twenty.setStart(text, 0);
  twenty.setEnd(text, Math.min(20, text.length));
  const box = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { top: Math.round(r.top), bottom: Math.round(r.bottom), height: Math.round(r.height) };
  };
  const chat = document.getElementById('chat-scroll-container');
  const failure = document.querySelector('.run-failure-text');
  return {
    broken,
    failure_text: failure && {
      height: failure.clientHeight,
      line: parseFloat(getComputedStyle(failure).lineHeight),
      top: failure.getBoundingClientRect().top,
      bottom: failure.getBoundingClientRect().bottom,
      // where the header's visible part ends (its scroll at the top)
      shown_to: header.getBoundingClientRect().top + header.clientTop + header.clientHeight - header.scrollTop,
    },
    title: { text: text.data, room: title.clientWidth, twenty: Math.ceil(twenty.getBoundingClientRect().width) },
    header: box(header),
    composer: box(document.querySelector('.composer-box')),
    status: box(document.querySelector('.composer-status')),
    banner: document.querySelector('.run-failure') !== null,
    work_item: document.querySelector('.work-item-banner') !== null,
    work_item_box: box(document.querySelector('.work-item-banner')),
    context: box(document.querySelector('.composer-context')),
    banner_in_context: Boolean(document.querySelector('.work-item-banner')?.closest('.composer-context')),
    chips: [...document.querySelectorAll('.workspace-chips span')].map((c) => c.textContent),
    viewport: { width: innerWidth, height: innerHeight },
    chat: { height: chat.clientHeight, from_end: Math.round(chat.scrollHeight - chat.scrollTop - chat.clientHeight) },
  };
})()`;

/** The checks on a HEADER_PROBE answer for a conversation with chips, a banner and a work item. */
export function assertHeaderLayout(m, label) {
  const seen = `${label}: ${JSON.stringify(m)}`;
  assert.ok(m.banner && m.work_item, `the case is not shown whole; ${seen}`);
  assert.equal(m.title.text, CASE_TITLE, seen);
  assert.deepEqual(m.chips, ['Single Domain: Web', 'Operator', 'Run Failed'], seen);
  assert.deepEqual(m.broken, [], `words broken in the header; ${seen}`);
  assert.ok(m.title.room >= m.title.twenty, `fewer than 20 characters of the title show; ${seen}`);
  for (const part of ['composer', 'status', 'work_item_box']) {
    assert.ok(m[part].top >= 0 && m[part].bottom <= m.viewport.height, `the ${part} leaves the screen; ${seen}`);
  }
  // The chosen work item shows whole in the context block above the composer, not scrolled away.
  const [banner, context] = [m.work_item_box, m.context];
  assert.ok(m.banner_in_context && banner.top >= context.top && banner.bottom <= context.bottom, `the work item is out of sight; ${seen}`);
  assert.ok(m.chat.height >= 100, `the chat has no room; ${seen}`);
  // The failure's box holds whole lines (fewer when the header has less room), and the header's
  // lower edge, when it is too short for them, falls between two lines, never through one.
  const f = m.failure_text;
  const whole = (px) => Math.abs(px / f.line - Math.round(px / f.line)) < 0.05;
  assert.ok(f.height >= f.line && whole(f.height), `the failure box cuts a line; ${seen}`);
  const shown = Math.min(f.bottom, f.shown_to) - f.top;
  assert.ok(shown <= 0.5 || whole(shown), `the header cuts a line of the failure; ${seen}`);
}
