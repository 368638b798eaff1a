// One stored message: the user's as a plain bubble on the right, every other role as a reply on
// the left with markdown, attachments and its chart and search blocks.
import { Badge } from '@/components/badge';
import { Caption } from '@/components/caption';
import { ReplyText } from '@/components/reply_text';
import { Icon } from '@/components/icon';
import { chart_frame_url, file_url } from '@/state/files';
import type { Message } from '@/state/records';
import { display_text, split_reply_blocks } from '../logic/reply_blocks';
import { AttachmentPreview } from './attachment_preview';
import { ChartBlock } from './chart_block';
import { MarkdownText } from './markdown_text';
import { Button } from '@/components/button';

/** Rejects when the clipboard is missing or denied; the caller says so where the user acted. */
export function copy_to_clipboard(text: string): Promise<void> {
  if (!navigator.clipboard) return Promise.reject(new Error('the clipboard is not available'));
  return navigator.clipboard.writeText(text);
}

// Shown while the pointer is over its bubble, and whenever the keyboard reaches it: a Tab stop
// never lands on a control that cannot be seen.
function CopyButton({ title, side, on_click }: { title: string; side: 'left' | 'right'; on_click: () => void }) {
  return (
    <Button
      variant="bare"
      title={title}
      aria-label={title}
      onClick={on_click}
      className={`copy-button absolute top-1 ${side === 'left' ? '-left-8' : '-right-8'} rounded p-1 text-slate-400 opacity-0 transition-opacity hover:text-blue-600 focus-visible:opacity-100 group-hover:opacity-100`}
    >
      <Icon name="content_copy" size={16} />
    </Button>
  );
}

export function MessageBubble({ message, on_copy }: { message: Message; on_copy: (text: string) => void }) {
  const text = display_text(message.content);
  if (message.role === 'user') {
    return (
      <div className="message user-message flex flex-row-reverse items-start gap-3" data-message-id={message.id}>
        <div className="h-9 w-9 shrink-0 overflow-hidden rounded-lg border border-slate-200 bg-white">
          <img src="/assets/profile.png" alt="User Avatar" className="h-full w-full object-cover" />
        </div>
        <div className="flex min-w-0 max-w-[85%] flex-col items-end gap-1">
          <Caption as="span" look="label" tone="muted">
            Executive User
          </Caption>
          <div className="group relative">
            <div className="rounded-2xl rounded-tl-none border border-slate-200 bg-[var(--user-bubble)] px-4 py-3 text-[var(--text-main)] shadow-sm">
              <p dir="auto" className="select-text text-sm">
                {text}
              </p>
            </div>
            <CopyButton title="Copy to clipboard" side="left" on_click={() => on_copy(text)} />
          </div>
          {message.attachments.length > 0 && (
            <div className="flex flex-wrap justify-end gap-1">
              {message.attachments.map((a) => (
                <a
                  key={a.id}
                  href={file_url('attachment', a.id)}
                  target="_blank"
                  rel="noopener noreferrer"
                  className="attachment-link inline-flex hover:opacity-80"
                >
                  <Badge
                    tone="blue"
                    look="text"
                    small
                    label={
                      <>
                        <Icon name="insert_drive_file" size={14} />
                        {a.filename}
                      </>
                    }
                  />
                </a>
              ))}
            </div>
          )}
        </div>
      </div>
    );
  }
  const { lead, blocks } = split_reply_blocks(text);
  // The chart route counts a reply's HTML and file charts in the same order.
  let framed = 0;
  const frame_srcs = blocks.map((block) =>
    block.kind === 'ChartHtml' || block.kind === 'ChartAsset' ? chart_frame_url(message.id, framed++) : undefined,
  );
  return (
    <div className="message reply-message mb-2 flex items-start gap-3" data-message-id={message.id}>
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-blue-600 shadow">
        <Icon name="smart_toy" size={20} colour="#ffffff" />
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex items-center gap-2">
          <Caption as="span" look="label" tone="muted">
            Kelvarin
          </Caption>
          <span className="rounded border border-blue-200 bg-blue-50 px-1.5 py-0.5 text-[9px] font-bold uppercase text-blue-700">
            SECURE
          </span>
        </div>
        {lead !== null && (
          <div className="group relative w-fit max-w-[95%]">
            <div
              dir="auto"
              className="reply-text rounded-2xl rounded-tl-none border border-blue-100 bg-[var(--assistant-bubble)] px-4 py-3 text-sm text-[var(--text-main)] shadow-sm"
            >
              <ReplyText text={lead} render_text={(piece, key) => <MarkdownText key={key} text={piece} />} />
            </div>
            <CopyButton title="Copy content" side="right" on_click={() => on_copy(message.content)} />
          </div>
        )}
        {message.attachments.length > 0 && (
          <div className="flex max-w-[95%] flex-col gap-2">
            {message.attachments.map((a) => (
              <AttachmentPreview key={a.id} attachment={a} />
            ))}
          </div>
        )}
        {blocks.map((block, i) => (
          <ChartBlock key={i} block={block} hide_evidence={message.hide_evidence} frame_src={frame_srcs[i]} />
        ))}
      </div>
    </div>
  );
}
