// When the window's first render happens. By the time the page has loaded, start-up has almost
// always ended: asked for before the first render, its state lets the first paint be the page
// itself instead of a glimpse of the loading screen followed by a second full render and paint.
// A start-up that takes longer shows the loading screen as before.
import type { QueryClient } from '@tanstack/react-query';
import { prefetchStartupState } from './api/get_startup_state';

/** How long the first render waits for the start-up state before showing the loading screen. */
export const STARTUP_WAIT_MS = 200;

/** Resolves once the start-up state is in `client`'s cache (or its request failed), or after `wait_ms`. */
export function startup_state_or_timeout(client: QueryClient, wait_ms = STARTUP_WAIT_MS): Promise<void> {
  const asked = prefetchStartupState(client);
  return Promise.race([asked, new Promise<void>((resolve) => setTimeout(resolve, wait_ms))]);
}
