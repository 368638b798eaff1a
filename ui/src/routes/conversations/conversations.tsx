// The page at "/": the conversation list, the open conversation with its header, sessions,
// messages and composer, and a right-hand column with the recent artifacts, the workboard and the
// execution trace. Below the two-column width the right column follows under the chat, which
// keeps most of the visible height.
import { Card } from '@/components/card';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { apiErrorsOf } from '@/state/query_client';
import { Badge } from '@/components/badge';
import { ExecutionTracePanel } from '@/components/execution_trace/execution_trace_panel';
import { is_blank } from '@/components/text';
import type { Id } from '@/state/api_client';
import { conversation_deleted, conversation_updated, useConversations } from './api/list_conversations';
import { useConversationMessages } from './api/load_conversation_messages';
import { useExecutionEvents } from './api/list_execution_events';
import { useCreateConversation } from './api/create_conversation';
import { useDeleteConversation } from './api/delete_conversation';
import { list_of } from './api/polling';
import { ChatInput } from './components/chat_input';
import { EmptyConversationState } from './components/empty_conversation_state';
import { MessageBubble } from './components/message_bubble';
import { Sidebar } from './components/sidebar';
import { ThinkingBubble } from './components/thinking_bubble';
import { decision_summary, header_texts, run_chip } from './logic/header';
import { NEW_CONVERSATION_TITLE } from './logic/conversation_list';
import { followed_run, useWorkspaceState } from './state/workspace_state';
import { useChosenConversation } from './state/chosen_conversation';
import { useChatSend } from './state/use_chat_send';
import { useConversationLists } from './state/use_conversation_lists';
import { displayed_messages } from './logic/chat_sends';
import { useChatScroll } from './state/use_chat_scroll';
import { useWorkboard } from './state/use_workboard';
import { WorkboardPanel } from './components/workboard_panel';
import { RecentArtifactsPanel } from './components/recent_artifacts_panel';
import { WorkspaceSessionDeck } from './components/workspace_session_deck';
import { ArtifactWorkspaceSurface } from './components/artifact_workspace_surface';
import { RunFailureText } from './components/run_failure_text';
import { Caption } from '@/components/caption';

/** The newest messages are drawn even out of view; older ones only when in view. */
const ALWAYS_DRAWN = 10;

export function Conversations() {
  const client = useQueryClient();
  const { state, select_conversation, select_run, select_new_run, set_prefill_text, update_selections } = useWorkspaceState();
  const conversation = state.selected_conversation;

  const conversations_query = useConversations();
  const messages_query = useConversationMessages(conversation);
  const conversations = conversations_query.data ?? [];
  useChosenConversation(conversation, conversations_query.data, select_conversation);
  const stored = conversation === null ? [] : (messages_query.data ?? []);

  const sending = useChatSend({
    selected_conversation: conversation,
    select_conversation,
    select_new_run,
    artifact_ids: state.selected_artifacts.map((a) => a.id),
    work_item_id: state.selected_work_item?.id ?? null,
  });
  const messages = displayed_messages(stored, sending.sends, conversation);
  // The busy state belongs to the conversation that sends: another one stays free to use.
  const sending_here = sending.busy_in(conversation);
  const board = useWorkboard(state, update_selections, set_prefill_text, sending_here);

  const lists = useConversationLists(conversation, {
    busy: sending_here || board.running.size > 0,
    send_ended_at: sending.send_ended_at,
  });
  const runs_query = lists.runs;
  const runs = list_of(runs_query, conversation !== null);
  const selected_run_running = runs.list.some((run) => run.id === state.selected_run_id && run.status === 'running');
  const events = list_of(useExecutionEvents(state.selected_run_id, selected_run_running), state.selected_run_id !== null);
  // Loaded for the workboard and the recent artifacts, which take their places in the right column.
  const artifacts = list_of(lists.artifacts, conversation !== null);
  const work_items = list_of(lists.work_items, conversation !== null);
  // A work item run of this conversation shows the thinking state like a chat message.
  const running_here = work_items.list.some((w) => board.running.has(w.id));
  const thinking = sending_here || running_here;

  // The run list by value: an unchanged reload does not move the selection.
  const run_ids = runs.list.map((r) => r.id).join(',');
  const runs_now = useRef(runs.list);
  runs_now.current = runs.list;
  const listed_at = conversation === null ? 0 : runs_query.dataUpdatedAt;
  useEffect(() => {
    const next = followed_run(runs_now.current, state.selected_run_id, state.awaited_run, listed_at);
    if (next !== state.selected_run_id) select_run(next);
  }, [run_ids, listed_at, state.selected_run_id, state.awaited_run, select_run]);

  const scroll = useRef<HTMLDivElement>(null);
  useChatScroll(scroll, `${messages_query.dataUpdatedAt}:${thinking}`, messages.length === 0 && !thinking);

  const title = conversations.find((c) => c.id === conversation)?.title ?? 'New Conversation';
  const selected_run = runs.list.find((r) => r.id === state.selected_run_id) ?? null;
  const summary = decision_summary(events.list);
  const texts = header_texts(conversation !== null, summary.subtitle);
  const chip = run_chip(runs.list[0] ?? null);

  const create = useCreateConversation();
  const remove = useDeleteConversation();
  const on_new = useCallback(
    () =>
      create.mutate(
        { title: NEW_CONVERSATION_TITLE },
        {
          onSuccess: (created) => {
            conversation_updated(client, created.conversation_id);
            select_conversation(created.conversation_id);
          },
        },
      ),
    [create, client, select_conversation],
  );
  const on_delete = useCallback(
    (id: Id, was_selected: boolean, fallback: Id | null) =>
      remove.mutate(
        { conversation_id: id },
        {
          onSuccess: () => {
            conversation_deleted(client, id);
            if (was_selected) select_conversation(fallback);
          },
        },
      ),
    [remove, client, select_conversation],
  );
  // Another conversation picked: the failures of the last one go with it.
  const on_select = useCallback(
    (id: Id) => {
      apiErrorsOf(client).clear();
      select_conversation(id);
    },
    [client, select_conversation],
  );
  const take_prefill = useCallback(() => set_prefill_text(null), [set_prefill_text]);
  const on_submit = useMemo(
    () => (text: string, attachments: Parameters<typeof sending.submit>[1]) => {
      sending.submit(text, attachments, messages.length === 0);
      // The selection went with this message as its context; the next one starts without it.
      update_selections({ selected_artifacts: [] });
    },
    [sending, messages.length, update_selections],
  );

  return (
    <section className="page relative flex min-h-0 min-w-0 flex-1 flex-col" data-page="Conversations">
      <div className="flex flex-1 overflow-hidden">
        <Sidebar
          conversations={conversations}
          selected_conversation={conversation}
          on_select={on_select}
          on_new={on_new}
          on_delete={on_delete}
        />
        <div className="workspace-main custom-scrollbar relative min-h-0 flex-1 overflow-y-auto bg-[var(--workspace-bg)] xl:overflow-hidden">
          <div className="grid h-full grid-cols-1 grid-rows-[100%_100%] xl:grid-cols-[minmax(0,1fr)_380px] xl:grid-rows-[100%]">
            <div className="flex min-h-0 min-w-0 flex-col">
              {/* When the column is short the header scrolls (after the session deck has given
                  way), while the chat keeps its share and the composer its whole height. Its
                  words break only when one alone is wider than the line. */}
              <header className="workspace-header custom-scrollbar max-h-[34%] min-h-[5.5rem] shrink overflow-y-auto border-b border-slate-200 bg-white/90 px-6 py-4 wrap-break-word backdrop-blur-sm">
                <div className="mx-auto flex max-w-3xl flex-wrap items-start justify-between gap-x-4 gap-y-2">
                  {/* As wide as its title needs (the subtitle wraps to whatever width it gets):
                      the chips go under when both do not fit on one line. */}
                  <div className="min-w-[min(18rem,100%)] flex-auto">
                    <Caption className="workspace-label">{texts.label}</Caption>
                    <h1 dir="auto" className="workspace-title mt-1 truncate text-lg font-black text-slate-900" title={title}>
                      {title}
                    </h1>
                    <p className="workspace-subtitle mt-1 w-0 min-w-full text-xs leading-relaxed text-slate-500">
                      {texts.subtitle}
                    </p>
                  </div>
                  <div className="workspace-chips flex max-w-full flex-wrap items-center gap-2">
                    {summary.route !== null && <Badge label={summary.route} tone="blue" />}
                    {summary.mode !== null && <Badge label={summary.mode} tone="violet" />}
                    <Badge label={chip.label} tone={chip.tone} />
                  </div>
                </div>
                {selected_run && !is_blank(selected_run.error_message) && (
                  <Card look="danger" className="run-failure mx-auto mt-4 flex max-w-3xl items-start gap-3 px-4 py-3">
                    <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-red-600 text-xs font-bold text-white">
                      !
                    </span>
                    <div className="min-w-0 flex-1">
                      <Caption as="div" look="label" tone="red">
                        Latest Run Failed
                      </Caption>
                      <RunFailureText text={selected_run.error_message!} />
                    </div>
                  </Card>
                )}
              </header>
              {state.workspace_sessions.length > 0 && (
                <WorkspaceSessionDeck
                  sessions={state.workspace_sessions}
                  active_key={state.active_workspace_key}
                  work_items={work_items.list}
                  artifacts={artifacts.list}
                  actions={board.deck_actions}
                />
              )}
              <div id="chat-scroll-container" ref={scroll} className="custom-scrollbar min-h-[35%] flex-1 overflow-y-auto">
                <div className="mx-auto max-w-3xl space-y-8 px-6 py-10">
                  {messages.length === 0 && !thinking ? (
                    <EmptyConversationState on_suggestion={set_prefill_text} />
                  ) : (
                    <>
                      {/* An older message out of view is skipped (chat-message-slot), which clips
                          what it draws to its box: the slot reaches into the column's padding for
                          the copy button beside a bubble and the bubble's shadow. The last few are
                          always drawn: they are what the reader sees at the end, and a reply that
                          lands while the page is hidden is whole when it is read. */}
                      {messages.map((message, i) => (
                        <div
                          key={message.id}
                          className={`${i < messages.length - ALWAYS_DRAWN ? 'chat-message-slot ' : ''}-mx-6 px-6 pb-1`}
                        >
                          <MessageBubble message={message} on_copy={board.copy} />
                        </div>
                      ))}
                      {thinking && <ThinkingBubble />}
                    </>
                  )}
                </div>
              </div>
              <ChatInput
                has_conversation={conversation !== null}
                is_sending={sending_here}
                prefill_text={state.prefill_text}
                on_prefill_taken={take_prefill}
                artifact_count={state.selected_artifacts.length}
                work_item={state.selected_work_item}
                on_clear_work_item={() => update_selections({ selected_work_item: null })}
                artifact_surface={
                  state.selected_artifacts.length > 0 ? <ArtifactWorkspaceSurface {...board.surface} /> : undefined
                }
                on_submit={on_submit}
              />
            </div>
            <div className="workspace-side flex h-full min-h-0 min-w-0 flex-col">
              <div className="custom-scrollbar max-h-[55%] shrink-0 overflow-y-auto">
                <RecentArtifactsPanel artifacts={artifacts.list} actions={board.artifact_actions} />
                <WorkboardPanel work_items={work_items.list} actions={board.work_item_actions} />
              </div>
              <div className="min-h-0 flex-1">
                <ExecutionTracePanel
                  title="Conversation Trace"
                  description="Inspect the planner, supervisor, tool, and synthesis events behind this conversation."
                  empty_title="No runs yet"
                  empty_description="Send a message and Kelvarin will capture execution runs here so you can inspect what happened."
                  runs={runs.list}
                  events={events.list}
                  selected_run_id={state.selected_run_id}
                  on_select_run={select_run}
                  loading={runs.loading}
                  refreshing={events.loading}
                />
              </div>
            </div>
          </div>
        </div>
      </div>
    </section>
  );
}
