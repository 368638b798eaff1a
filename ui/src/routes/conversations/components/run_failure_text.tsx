// The failed run's text in the header's banner. A long failure (the model-server guide) scrolls
// inside the banner, in a box of whole lines: at most five, fewer (down to one) when the header
// has less room, so that neither the box's lower edge nor, where it fits, the header's cuts a
// line in half. A header too short even for one line scrolls as before.
import { useLayoutEffect, useRef } from 'react';
import { ReplyText } from '@/components/reply_text';

const MOST_LINES = 5;
const FEWEST_LINES = 1;

/** Fits the box to whole lines within the header that holds it, and a header too short for them
 *  to end between two lines (or above the banner's text) instead of through one. */
function fit(box: HTMLElement) {
  const header = box.closest<HTMLElement>('.workspace-header');
  const line = parseFloat(getComputedStyle(box).lineHeight);
  if (!header || !(line > 0)) return;
  // From the layout the column gives the header on its own.
  header.style.maxHeight = '';
  box.style.maxHeight = `${MOST_LINES * line}px`;
  const over = header.scrollHeight - header.clientHeight;
  const lines = Math.max(FEWEST_LINES, MOST_LINES - Math.ceil(Math.max(0, over) / line));
  box.style.maxHeight = `${lines * line}px`;
  if (header.scrollHeight <= header.clientHeight) return;
  // Still too short: the visible part ends on the last line boundary it reaches.
  const top = header.getBoundingClientRect().top + header.clientTop - header.scrollTop;
  const text_top = box.getBoundingClientRect().top - top;
  const shown = header.clientHeight - text_top;
  const whole = shown < line ? 0 : Math.min(lines, Math.floor(shown / line)) * line;
  header.style.maxHeight = `${Math.max(0, text_top + whole) + header.clientTop * 2}px`;
}

export function RunFailureText({ text }: { text: string }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    const header = el?.closest('.workspace-header');
    const column = header?.parentElement;
    if (!el || !header || !column) return;
    fit(el);
    // Once for each burst of changes. Not on an animation frame: a window that draws nothing new
    // (the window's engine under a quiet screen) may hold frames back for long.
    let queued = false;
    let live = true;
    const again = () => {
      if (queued) return;
      queued = true;
      queueMicrotask(() => {
        queued = false;
        if (live) fit(el);
      });
    };
    // The column (a resized window), the header, and what it holds (a title or chips laid out
    // again once a font has loaded).
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(again);
    for (const part of [column, header, ...header.children]) resized?.observe(part);
    // A block that opens or closes in the column (the composer's context) moves the header's room.
    const changed = new MutationObserver(again);
    changed.observe(column, { childList: true, subtree: true });
    void document.fonts?.ready.then(again);
    return () => {
      resized?.disconnect();
      changed.disconnect();
      live = false;
    };
  }, [text]);
  return (
    <div
      ref={box}
      dir="auto"
      className="run-failure-text custom-scrollbar max-h-[5lh] overflow-y-auto whitespace-pre-wrap text-sm leading-5 text-red-800"
    >
      <ReplyText text={text} />
    </div>
  );
}
