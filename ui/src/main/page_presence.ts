// The page tells the program while it is shown and where its browser window lies on screen, so
// that the agent's desktop input never lands on it: only script in the page can say this, and the
// agent runs none here. Sent when it changes; a window moved without an event is seen on the beat.
import type { PagePresence } from '@/state/operations';
import { reportPagePresence } from './api/report_page_presence';

const BEAT_MS = 250;

function random_id(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** What the page says of itself now. */
export function presence_now(page_id: string, leaving = false): PagePresence {
  return {
    page_id,
    shown: !leaving && document.visibilityState === 'visible',
    left: Math.round(window.screenX),
    top: Math.round(window.screenY),
    width: Math.round(window.outerWidth),
    height: Math.round(window.outerHeight),
  };
}

export function start_page_presence() {
  const page_id = random_id();
  let last = '';
  const report = (leaving = false) => {
    const presence = presence_now(page_id, leaving);
    const text = JSON.stringify(presence);
    if (text === last) return;
    last = text;
    reportPagePresence(presence, { beacon: leaving || document.visibilityState === 'hidden' });
  };
  report();
  document.addEventListener('visibilitychange', () => report());
  window.addEventListener('focus', () => report());
  window.addEventListener('resize', () => report());
  window.addEventListener('pageshow', () => report());
  window.addEventListener('pagehide', () => report(true));
  window.setInterval(() => report(), BEAT_MS);
}
