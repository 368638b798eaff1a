// The open conversation's messages inside the chat's scroll container. The newest ones are always
// in the document, in flow: they are what the reader sees at the end, and a reply that lands while
// the page is hidden is whole when the page's text is read. Older ones are drawn only near the
// view: a long conversation would otherwise build, lay out and paint every bubble on opening and
// on each jump through it. Each older message keeps the height it was drawn at, so the scroll
// height stays true once it has been seen; an estimate serves until then.
import { memo, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { Message } from '@/state/records';
import { MessageBubble } from './message_bubble';

/** The newest messages are drawn even out of view; older ones only near it. */
export const ALWAYS_DRAWN = 10;
/** What an older message not yet drawn is taken to measure (a question and a reply average it). */
const ESTIMATED_PX = 160;
/** Older messages drawn beyond each edge of the view, so a short scroll finds them drawn. */
const OVERSCAN = 4;

// A bubble draws again only when its message does, not for each scroll that moves the range.
const Bubble = memo(MessageBubble);

export interface MessageListProps {
  messages: readonly Message[];
  /** The chat's scroll container, which the older messages are drawn in view of. */
  scroll: RefObject<HTMLElement | null>;
  on_copy: (text: string) => void;
}

/** A fragment: the older messages' block, then the newest, each a child of the chat's column. */
export function MessageList({ messages, scroll, on_copy }: MessageListProps) {
  const older = Math.max(0, messages.length - ALWAYS_DRAWN);
  const block = useRef<HTMLDivElement>(null);
  // Where the older messages' block starts in the scrolled content.
  const [block_top, set_block_top] = useState(0);
  const virtualizer = useVirtualizer({
    count: older,
    getScrollElement: () => scroll.current,
    estimateSize: () => ESTIMATED_PX,
    overscan: OVERSCAN,
    scrollMargin: block_top,
    getItemKey: (index) => messages[index].id,
  });
  // Nothing above the block moves it once it is there (the column's own padding).
  const has_older = older > 0;
  useLayoutEffect(() => {
    const el = scroll.current;
    if (!el || !block.current) return;
    set_block_top(block.current.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop);
  }, [scroll, has_older]);

  return (
    <>
      {older > 0 && (
        <div ref={block} className="older-messages relative" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => (
            // The slot reaches into the column's padding, as the newest ones do, for the copy
            // button beside a bubble; below it the gap to the next message (the last one's gap
            // is the column's own).
            <div
              key={item.key}
              data-index={item.index}
              ref={virtualizer.measureElement}
              className={`absolute inset-x-0 -mx-6 px-6 ${item.index < older - 1 ? 'pb-9' : 'pb-1'}`}
              style={{ transform: `translateY(${item.start - block_top}px)` }}
            >
              <Bubble message={messages[item.index]} on_copy={on_copy} />
            </div>
          ))}
        </div>
      )}
      {messages.slice(older).map((message) => (
        <div key={message.id} className="-mx-6 px-6 pb-1">
          <Bubble message={message} on_copy={on_copy} />
        </div>
      ))}
    </>
  );
}
