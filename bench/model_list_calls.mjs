// How often one chat message through `--serve` asks the model server for its model list
// (`/api/tags`), for a message that starts a new conversation (its title asked for) and for one in
// an open conversation, read from the fake model server's own record of its requests.
//
//   node bench/model_list_calls.mjs [--sends 5]      # KELVARIN_PATH=... for another build
//
// Needs a built program and fake model server (build/; KELVARIN_PATH names another build).
import { parseArgs } from 'node:util';
import { startFakeModelServer, startKelvarin } from '../e2e/harness.mjs';
import { ask, tokenCookie } from './serve_client.mjs';

const { values } = parseArgs({
  options: { sends: { type: 'string', default: '5' } },
});
const sends = Number(values.sends);

const fake = await startFakeModelServer({
  rules: [
    {
      path: '/api/chat',
      contains: 'conversation title',
      content: 'Counting Model Lists',
    },
  ],
});
const app = await startKelvarin({ modelUrl: fake.url });
const cookie = await tokenCookie(app.entryUrl);
const call = async (op, body) =>
  JSON.parse(
    (
      await ask({
        entryUrl: app.entryUrl,
        cookie,
        path: `/api/${op}`,
        body: JSON.stringify(body),
        keep: true,
      })
    ).text,
  );
const modelServerRequests = async () => (await (await fetch(`${fake.url}/_fake/requests`)).json()).map((r) => r.path);

/** One send, waited for to its end; the model server's requests it made, by path. */
async function send(conversationId) {
  const before = (await modelServerRequests()).length;
  const started = await call('send_chat_message', {
    conversation_id: conversationId,
    text: 'hello there',
    generate_title: conversationId === null,
    artifact_ids: [],
    attachments: [],
  });
  for (;;) {
    const job = await call('get_job_status', { job_id: started.job_id });
    if (job.state === 'completed') break;
    if (job.state === 'failed' || job.state === 'cancelled') throw new Error(`send ${job.state}: ${job.error}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  const paths = (await modelServerRequests()).slice(before);
  return {
    conversation: started.conversation_id,
    tags: paths.filter((p) => p === '/api/tags').length,
    chats: paths.filter((p) => p === '/api/chat').length,
  };
}

const fresh = [];
const open = [];
for (let i = 0; i < sends; i++) {
  const first = await send(null);
  fresh.push(first);
  open.push(await send(first.conversation));
}
const summary = (rows) =>
  `model-list calls ${rows.map((r) => r.tags).join(', ')}; chat calls ${rows.map((r) => r.chats).join(', ')}`;
console.log(`a message that starts a new conversation (${sends} sends): ${summary(fresh)}`);
console.log(`a message in an open conversation (${sends} sends):       ${summary(open)}`);
await app.stop();
await fake.stop();
process.exit(0);
