// The composer: text with an animated placeholder, picked files as chips, the send button, the
// active work item's banner, a slot for the selected artifacts' surface, why the last send did
// not go, and a status line. What it holds is the open conversation's own draft.
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { Icon } from '@/components/icon';
import type { Id } from '@/state/api_client';
import {
  can_send,
  composer_status,
  guess_media_type,
  input_rows,
  placeholder_triple,
  send_refusal,
  type PendingAttachment,
} from '../logic/composer';
import { useComposerDraft } from '../state/composer_drafts';
import { TypedPlaceholder } from './typed_placeholder';
import { Button, IconButton } from '@/components/button';

export interface ChatInputProps {
  /** The open conversation, whose draft the composer shows; null: a new one's. */
  conversation: Id | null;
  is_sending: boolean;
  /** Text another view put into the composer; it replaces what was typed. */
  prefill_text: string | null;
  on_prefill_taken: () => void;
  artifact_count: number;
  work_item: { title: string; prompt: string } | null;
  on_clear_work_item: () => void;
  /** Shown above the input while artifacts are selected. */
  artifact_surface?: ReactNode;
  /** Starts a send; the composer has already cleared itself. */
  on_submit: (text: string, attachments: readonly PendingAttachment[]) => void;
}

function WorkItemBanner({ work_item, on_clear }: { work_item: { title: string; prompt: string }; on_clear: () => void }) {
  return (
    <Card look="violet" className="work-item-banner flex items-start justify-between gap-3 p-3">
      <div className="min-w-0">
        <Caption as="div" look="label" tone="violet">
          Active Work Item
        </Caption>
        <div className="break-words text-sm font-bold text-slate-900">{work_item.title}</div>
        <div className="line-clamp-2 break-words text-xs text-slate-500">{work_item.prompt}</div>
      </div>
      <IconButton icon="close" size={16} look="boxed-violet" label="Clear work item" onClick={on_clear} />
    </Card>
  );
}

/** Whether the wheel's turn scrolls `el` itself, which has room left that way. */
function scrolls_itself(el: Element, delta_y: number): boolean {
  if (delta_y < 0) return el.scrollTop > 0;
  return el.scrollTop + el.clientHeight < el.scrollHeight - 1;
}

/** The wheel over the composer moves nothing around it: where the column scrolls (narrow windows)
 *  it would carry the composer out of view. The typed text still scrolls when it is long. */
function useWheelHeld(box: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const on_wheel = (event: WheelEvent) => {
      const area = (event.target as Element | null)?.closest?.('textarea');
      if (area && scrolls_itself(area, event.deltaY)) return;
      event.preventDefault();
    };
    el.addEventListener('wheel', on_wheel, { passive: false });
    return () => el.removeEventListener('wheel', on_wheel);
  }, [box]);
}

export function ChatInput(props: ChatInputProps) {
  const composer = useRef<HTMLDivElement>(null);
  useWheelHeld(composer);
  const has_conversation = props.conversation !== null;
  const [draft, set_draft] = useComposerDraft(props.conversation);
  const { text: input_text, attachments: pending, refusal } = draft;
  const set_input_text = (text: string) => set_draft({ text, refusal: null });
  const set_pending = (change: (list: readonly PendingAttachment[]) => PendingAttachment[]) =>
    set_draft({ attachments: change(pending), refusal: null });
  const placeholder_texts = useMemo(() => placeholder_triple(has_conversation), [has_conversation]);
  const placeholder_origin = useRef<number | null>(null);
  // Once the typed placeholder has ended, the textarea shows its own (the first text), still.
  const [placeholder_still, set_placeholder_still] = useState(false);
  const hold_placeholder = useCallback(() => set_placeholder_still(true), []);
  const { prefill_text, on_prefill_taken } = props;

  useEffect(() => {
    if (prefill_text === null) return;
    set_draft({ text: prefill_text, refusal: null });
    on_prefill_taken();
  }, [prefill_text, on_prefill_taken, set_draft]);

  const submit = () => {
    if (!can_send(input_text, props.is_sending)) return;
    // Refused here, the text stays where it was typed and the words say why.
    const refused = send_refusal(input_text);
    if (refused !== null) {
      set_draft({ refusal: refused });
      return;
    }
    const attachments = pending;
    set_draft({ text: '', attachments: [], refusal: null });
    props.on_submit(input_text, attachments);
  };

  const sendable = can_send(input_text, props.is_sending);
  // The chosen context is a block of its own above the composer: when the column is short it
  // shrinks and scrolls, while the input and its status line keep their size.
  return (
    <>
      {(props.artifact_surface || props.work_item) && (
        <div className="composer-context custom-scrollbar max-h-[16%] shrink-0 overflow-y-auto overscroll-contain px-6 pt-2">
          <div className="mx-auto max-w-3xl">
            {props.artifact_surface}
            {props.work_item && <WorkItemBanner work_item={props.work_item} on_clear={props.on_clear_work_item} />}
          </div>
        </div>
      )}
      <div
        ref={composer}
        className="chat-input shrink-0 bg-gradient-to-t from-[var(--workspace-bg)] to-transparent px-6 pb-4 pt-2"
      >
        <div className="mx-auto max-w-3xl">
          {pending.length > 0 && (
            <div className="mb-2 flex flex-wrap gap-2">
              {pending.map((a, i) => (
                <span
                  key={i}
                  className="pending-attachment inline-flex items-center gap-1 rounded-lg bg-blue-50 px-2 py-1 text-xs font-bold text-blue-700"
                >
                  <Icon name="insert_drive_file" size={16} />
                  {a.name}
                  <Button
                    variant="bare"
                    aria-label={`Remove ${a.name}`}
                    onClick={() => set_pending((list) => list.filter((_, j) => j !== i))}
                    className="rounded p-0.5 hover:bg-blue-100"
                  >
                    <Icon name="close" size={14} />
                  </Button>
                </span>
              ))}
            </div>
          )}
          <Card
            look="flat"
            className="composer-box relative overflow-hidden shadow-lg focus-within:border-blue-500 focus-within:shadow-blue-100"
          >
            <div className="h-0.5 bg-gradient-to-r from-blue-500 via-violet-500 to-emerald-500" />
            <div className="flex items-end gap-2 p-2">
              <label
                className="flex h-11 w-11 shrink-0 cursor-pointer items-center justify-center rounded-xl bg-slate-100 text-slate-500 hover:bg-slate-200"
                title="Attach files"
              >
                <Icon name="attach_file" size={24} />
                <input
                  type="file"
                  className="hidden"
                  multiple
                  onChange={(event) => {
                    const files = [...(event.target.files ?? [])];
                    event.target.value = '';
                    set_pending((list) => [
                      ...list,
                      ...files.map((file) => ({ name: file.name, content_type: guess_media_type(file.name), file })),
                    ]);
                  }}
                />
              </label>
              {/* The typed placeholder is drawn over the empty textarea, whose own placeholder
                  (the first text, for assistive tools) stays invisible while it plays. */}
              <div className="relative min-w-0 flex-1">
                {input_text === '' && !placeholder_still && (
                  <TypedPlaceholder texts={placeholder_texts} origin={placeholder_origin} on_end={hold_placeholder} />
                )}
                <textarea
                  className={`custom-scrollbar block max-h-48 w-full resize-none overflow-y-auto bg-transparent px-2 py-3 text-sm text-slate-800 ${
                    placeholder_still ? 'placeholder:text-slate-800/50' : 'placeholder:text-transparent'
                  }`}
                  style={{ border: 'none', outline: 'none', boxShadow: 'none' }}
                  placeholder={placeholder_texts[0]}
                  value={input_text}
                  rows={input_rows(input_text)}
                  onChange={(event) => set_input_text(event.target.value)}
                  aria-describedby={refusal !== null ? 'composer-refusal' : undefined}
                  onKeyDown={(event) => {
                    // Enter inside an input method's composition ends the composition, not the message.
                    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
                    if (event.key === 'Enter' && !event.shiftKey) {
                      event.preventDefault();
                      submit();
                    }
                  }}
                />
              </div>
              <Button
                variant="bare"
                aria-label="Send"
                disabled={!sendable}
                onClick={submit}
                className={`send-button flex h-11 w-11 shrink-0 items-center justify-center rounded-xl transition-all ${
                  sendable
                    ? 'bg-blue-600 text-white shadow-lg shadow-blue-500/20 hover:-translate-y-0.5 hover:bg-blue-700'
                    : 'cursor-not-allowed bg-slate-200 text-slate-400 shadow-none'
                }`}
              >
                {props.is_sending ? (
                  <span className="h-5 w-5 animate-spin rounded-full border-2 border-current border-t-transparent" />
                ) : (
                  <Icon name="arrow_upward" size={24} colour="rgba(255, 255, 255, 1)" />
                )}
              </Button>
            </div>
          </Card>
          {refusal !== null && (
            <p
              id="composer-refusal"
              role="alert"
              dir="auto"
              className="composer-refusal mt-2 break-words text-xs font-bold text-red-700"
            >
              {refusal}
            </p>
          )}
          <div className="mt-2 flex items-center justify-between gap-3 text-xs text-slate-500">
            <span className="composer-status flex items-center gap-1">
              <Icon name="radar" size={14} />
              {composer_status({
                has_work_item: props.work_item !== null,
                artifact_count: props.artifact_count,
                sending: props.is_sending,
                has_conversation,
              })}
            </span>
            <span>Enter to send • Shift+Enter for newline</span>
          </div>
        </div>
      </div>
    </>
  );
}
