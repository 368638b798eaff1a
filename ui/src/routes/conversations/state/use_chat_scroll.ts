// Keeps the chat at its end: a jump to the end after each message load and when sending starts
// or stops, and, while the reader is within 150 px of the end, following later growth (images
// that finish loading). The follower belongs to this mount and is let go on unmount.
import { useEffect, type RefObject } from 'react';

const NEAR_END_PX = 150;

export function near_end(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_END_PX;
}

/** `jump` is any value that changes when the chat should jump to its end (a load, a send). */
export function useChatScroll(container: RefObject<HTMLElement | null>, jump: string | number) {
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const observer = new MutationObserver(() => {
      if (near_end(el)) el.scrollTop = el.scrollHeight;
    });
    observer.observe(el, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [container]);

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    // The container scrolls smoothly by its own style.
    const to_end = () => {
      el.scrollTop = el.scrollHeight;
    };
    const timers = [setTimeout(to_end, 100), setTimeout(to_end, 200), setTimeout(to_end, 400)];
    return () => timers.forEach(clearTimeout);
  }, [container, jump]);
}
