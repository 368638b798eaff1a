import type { PagePresence } from '@/state/operations';

/** Tells the program where this page is; keepalive, so that the last word of a page that goes
 *  away still reaches it. Nothing to show when it fails: the next beat says it again. */
export function reportPagePresence(presence: PagePresence) {
  void fetch('/api/report_page_presence', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    credentials: 'same-origin',
    keepalive: true,
    body: JSON.stringify(presence),
  }).catch(() => undefined);
}
