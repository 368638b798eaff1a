// Home and End in the chat reach its first and last message in one press. The browser's own
// keyboard scroll glides there, and the older messages measured on the way change the height
// under it, which stops the glide short; here the jump is made at once and made again each frame
// until the height has settled. The keys count in the chat itself, or with the focus on the page
// after a click in the chat (where a browser scrolls the clicked box); a field keeps its own
// Home and End. `following` is the chat's "follows its end" flag, set here before the scroll
// event comes: the messages drawn by the jump would otherwise carry the chat back to its end.
import { useEffect, type MutableRefObject, type RefObject } from 'react';

const EDITABLE = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';
/** Frames of unchanged height after which the list is taken as settled. */
const SETTLED_FRAMES = 3;
const MAX_FRAMES = 120;

export function useEndKeys(container: RefObject<HTMLElement | null>, following: MutableRefObject<boolean>) {
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    let clicked_inside = false;
    let frame = 0;
    const stop = () => cancelAnimationFrame(frame);
    const on_pointer = (event: PointerEvent) => {
      clicked_inside = event.target instanceof Node && el.contains(event.target);
      stop();
    };
    const on_key = (event: KeyboardEvent) => {
      stop();
      if (event.key !== 'Home' && event.key !== 'End') return;
      if (event.defaultPrevented || event.altKey || event.metaKey || event.shiftKey) return;
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest(EDITABLE)) return;
      const on_page = target === null || target === document.body || target === document.documentElement;
      if (!(target !== null && el.contains(target)) && !(on_page && clicked_inside)) return;
      event.preventDefault();
      const to_top = event.key === 'Home';
      let last = -1;
      let same = 0;
      let frames = 0;
      const jump = () => {
        following.current = !to_top;
        el.scrollTop = to_top ? 0 : el.scrollHeight;
        same = el.scrollHeight === last ? same + 1 : 0;
        last = el.scrollHeight;
        if (same < SETTLED_FRAMES && ++frames < MAX_FRAMES) frame = requestAnimationFrame(jump);
      };
      jump();
    };
    // The reader's own scrolling takes over from a jump still settling.
    el.addEventListener('wheel', stop, { passive: true });
    document.addEventListener('pointerdown', on_pointer, true);
    document.addEventListener('keydown', on_key);
    return () => {
      stop();
      el.removeEventListener('wheel', stop);
      document.removeEventListener('pointerdown', on_pointer, true);
      document.removeEventListener('keydown', on_key);
    };
  }, [container, following]);
}
