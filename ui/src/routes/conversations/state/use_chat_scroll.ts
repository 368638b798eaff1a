// Keeps the chat at its end: a jump to the end after each message load and when sending starts
// or stops, and, while the reader is within 150 px of the end, following later growth (images
// that finish loading) and a smaller chat area. The followers belong to this mount and are let go
// on unmount.
import { useEffect, type RefObject } from 'react';

const NEAR_END_PX = 150;

/** At once (the container does not scroll smoothly): a smooth jump passes through positions far
 *  from the end, and a resize meanwhile would leave the reader short of it. */
function to_end(el: HTMLElement) {
  el.scrollTop = el.scrollHeight;
}

export function near_end(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_END_PX;
}

/** `jump` is any value that changes when the chat should jump to its end (a load, a send). */
export function useChatScroll(container: RefObject<HTMLElement | null>, jump: string | number) {
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const observer = new MutationObserver(() => {
      if (near_end(el)) to_end(el);
    });
    observer.observe(el, { childList: true, subtree: true });
    // The chat also loses height when the header or the composer's context above and below it
    // grows (chips, a failure banner, a chosen work item): a reader at the end stays there.
    let at_end = near_end(el);
    const on_scroll = () => {
      at_end = near_end(el);
    };
    el.addEventListener('scroll', on_scroll, { passive: true });
    const resized =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (at_end) to_end(el);
          });
    resized?.observe(el);
    return () => {
      observer.disconnect();
      resized?.disconnect();
      el.removeEventListener('scroll', on_scroll);
    };
  }, [container]);

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const jump = () => to_end(el);
    const timers = [setTimeout(jump, 100), setTimeout(jump, 200), setTimeout(jump, 400)];
    return () => timers.forEach(clearTimeout);
  }, [container, jump]);
}
