// Keeps the chat at its end: a jump to the end after each message load and when sending starts
// or stops, and, while the reader was at the end (within 150 px) before the chat changed,
// following what comes after: messages drawn late on a slow machine, images that finish loading,
// a smaller chat area. Whether the reader is at the end is read on scroll, before growth, so a
// block larger than 150 px drawn at once is followed too. The followers belong to this mount
// and are let go on unmount. A chat with no message (the empty-state card) opens at its top
// instead: its end is the card's last suggestion, with its heading out of view.
import { useEffect, useLayoutEffect, useRef, type MutableRefObject, type RefObject } from 'react';

const NEAR_END_PX = 150;

/** At once (the container does not scroll smoothly): a smooth jump passes through positions far
 *  from the end, and a resize meanwhile would leave the reader short of it. */
function to_end(el: HTMLElement, top: boolean) {
  el.scrollTop = top ? 0 : el.scrollHeight;
}

export function near_end(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_END_PX;
}

/** `jump` is any value that changes when the chat should jump to its end (a load, a send);
 *  `empty`: the chat holds no message, and stays at its top. Answers whether the chat follows its
 *  end, for a jump of the reader's own (a key) to set before its scroll event comes. */
export function useChatScroll(
  container: RefObject<HTMLElement | null>,
  jump: string | number,
  empty = false,
): MutableRefObject<boolean> {
  // Whether the chat follows its end; set by a jump, kept or dropped by the reader's scrolling.
  const at_end = useRef(true);
  const at_top = useRef(empty);
  at_top.current = empty;

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    at_end.current = near_end(el);
    const follow = () => {
      if (at_end.current && !at_top.current) to_end(el, false);
    };
    const on_scroll = () => {
      at_end.current = near_end(el);
    };
    el.addEventListener('scroll', on_scroll, { passive: true });
    // The chat's own box (the header or the composer's context grew) and its content's boxes
    // (a message laid out late, an image loaded) both move the end.
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(follow);
    const watch_children = () => {
      if (!resized) return;
      resized.disconnect();
      resized.observe(el);
      for (const child of el.children) resized.observe(child);
    };
    watch_children();
    const observer = new MutationObserver(() => {
      watch_children();
      follow();
    });
    observer.observe(el, { childList: true, subtree: true });
    return () => {
      observer.disconnect();
      resized?.disconnect();
      el.removeEventListener('scroll', on_scroll);
    };
  }, [container]);

  // Marked pending in the same commit that brought the change, so the chat never shows the last
  // change's "done" beside this change's content.
  const change = useRef(0);
  useLayoutEffect(() => {
    change.current++;
    if (container.current) container.current.dataset.lateJumps = 'pending';
  }, [container, jump, empty]);

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const to_the_end = () => {
      at_end.current = true;
      to_end(el, at_top.current);
    };
    to_the_end();
    // The late jumps catch what is drawn late, unless the reader has moved away meanwhile (a
    // scroll, Home). The chat tells when the last of this change's has run.
    const mine = change.current;
    const late = () => {
      if (at_end.current) to_the_end();
    };
    const last = () => {
      late();
      if (change.current === mine) el.dataset.lateJumps = 'done';
    };
    const timers = [setTimeout(late, 100), setTimeout(late, 200), setTimeout(last, 400)];
    return () => timers.forEach(clearTimeout);
  }, [container, jump, empty]);
  return at_end;
}
