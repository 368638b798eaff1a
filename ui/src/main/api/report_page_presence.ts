import type { PagePresence } from '@/state/operations';

/** Tells the program where this page is. A page being hidden or left sends it as a beacon, which
 *  the browser delivers after the page has gone (a fetch then would be cut off). Nothing to show
 *  when it fails: the next beat says it again. */
export function reportPagePresence(presence: PagePresence, { beacon = false } = {}) {
  const body = JSON.stringify(presence);
  if (beacon && navigator.sendBeacon?.('/api/report_page_presence', new Blob([body], { type: 'application/json' }))) return;
  void fetch('/api/report_page_presence', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    credentials: 'same-origin',
    body,
  })
    // Read to its end: an answer nobody reads stays open in the browser.
    .then((response) => response.text())
    .catch(() => undefined);
}
