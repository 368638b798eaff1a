import { useEffect, useState, type RefObject } from 'react';

/** Whether the element is in view; true where the browser cannot tell. */
export function useOnScreen(element: RefObject<Element | null>): boolean {
  const [on_screen, set_on_screen] = useState(true);
  useEffect(() => {
    const target = element.current;
    if (!target || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => set_on_screen(entries.some((e) => e.isIntersecting)));
    observer.observe(target);
    return () => observer.disconnect();
  }, [element]);
  return on_screen;
}
