// The failed run's text in the header's banner. A long failure (the model-server guide) scrolls
// inside the banner, in a box of whole lines, at most five and as many as the header has room
// for: the header itself scrolls when it is short, and its lower edge, like the box's own, would
// otherwise cut a line in half.
import { useLayoutEffect, useRef } from 'react';
import { ReplyText } from '@/components/reply_text';

const MOST_LINES = 5;
const FEWEST_LINES = 2;

/** Fits the box to whole lines within the header that holds it; again whenever either resizes. */
function fit(box: HTMLElement) {
  const header = box.closest<HTMLElement>('.workspace-header');
  const line = parseFloat(getComputedStyle(box).lineHeight);
  if (!header || !(line > 0)) return;
  box.style.maxHeight = `${MOST_LINES * line}px`;
  const over = header.scrollHeight - header.clientHeight;
  const lines = Math.max(FEWEST_LINES, MOST_LINES - Math.ceil(Math.max(0, over) / line));
  box.style.maxHeight = `${lines * line}px`;
}

export function RunFailureText({ text }: { text: string }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    const header = el?.closest('.workspace-header');
    const column = header?.parentElement;
    if (!el || !header || !column) return;
    fit(el);
    if (typeof ResizeObserver === 'undefined') return;
    // The column (a resized window) and the header (its title and chips drawn late).
    const resized = new ResizeObserver(() => fit(el));
    resized.observe(column);
    resized.observe(header);
    return () => resized.disconnect();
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
