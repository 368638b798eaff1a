// The page at "/": the conversation list, the open conversation with its header, sessions,
// messages and composer, and a right-hand column with the recent artifacts, the workboard and the
// execution trace. Below the two-column width the right column follows under the chat, which
// keeps most of the visible height.
import { useCallback, useMemo, useRef } from 'react';
import { useConversations } from './api/list_conversations';
import { useConversationMessages } from './api/load_conversation_messages';
import { list_of } from './api/polling';
import { ChatInput } from './components/chat_input';
import { ConversationHeader } from './components/conversation_header';
import { EmptyConversationState } from './components/empty_conversation_state';
import { MessageList } from './components/message_list';
import { Sidebar } from './components/sidebar';
import { ThinkingBubble } from './components/thinking_bubble';
import { useWorkspaceState } from './state/workspace_state';
import { useChosenConversation } from './state/chosen_conversation';
import { useChatSend } from './state/use_chat_send';
import { useConversationActions } from './state/use_conversation_actions';
import { useConversationLists } from './state/use_conversation_lists';
import { useRunTrace } from './state/use_run_trace';
import { displayed_messages } from './logic/chat_sends';
import { useChatScroll } from './state/use_chat_scroll';
import { useEndKeys } from './state/use_end_keys';
import { useGoneConversation } from './state/use_gone_conversation';
import { useWorkboard } from './state/use_workboard';
import { WorkspaceSessionDeck } from './components/workspace_session_deck';
import { WorkspaceSide } from './components/workspace_side';
import { ArtifactWorkspaceSurface } from './components/artifact_workspace_surface';

export function Conversations() {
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
  useGoneConversation(conversation, lists.runs.error, select_conversation);
  const { runs, events } = useRunTrace(conversation, lists.runs, state.selected_run_id, state.awaited_run, select_run);
  // Loaded for the workboard and the recent artifacts, which take their places in the right column.
  const artifacts = list_of(lists.artifacts, conversation !== null);
  const work_items = list_of(lists.work_items, conversation !== null);
  // A work item run of this conversation shows the thinking state like a chat message.
  const running_here = work_items.list.some((w) => board.running.has(w.id));
  const thinking = sending_here || running_here;

  const scroll = useRef<HTMLDivElement>(null);
  const following = useChatScroll(scroll, `${messages_query.dataUpdatedAt}:${thinking}`, messages.length === 0 && !thinking);
  useEndKeys(scroll, following);

  const title = conversations.find((c) => c.id === conversation)?.title ?? 'New Conversation';
  const { on_new, on_delete, on_select } = useConversationActions(select_conversation);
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
              <ConversationHeader
                has_conversation={conversation !== null}
                title={title}
                runs={runs.list}
                events={events.list}
                selected_run_id={state.selected_run_id}
              />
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
                      <MessageList messages={messages} scroll={scroll} on_copy={board.copy} />
                      {thinking && <ThinkingBubble />}
                    </>
                  )}
                </div>
              </div>
              <ChatInput
                conversation={conversation}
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
            <WorkspaceSide
              artifacts={artifacts}
              work_items={work_items}
              board={board}
              runs={runs}
              events={events}
              selected_run_id={state.selected_run_id}
              on_select_run={select_run}
            />
          </div>
        </div>
      </div>
    </section>
  );
}
