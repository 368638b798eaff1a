// Leaving a page is asked about first while the page holds unsaved edits: the page registers a
// blocker, and whoever changes the route (the router) asks the latest registered one.
import { createContext, useContext, useEffect } from 'react';

/** Asked before the route changes; calls `proceed` if the change may go on. */
export type NavigationBlocker = (proceed: () => void) => void;

/** Registers a blocker and returns its removal; provided by the router. */
export type RegisterBlocker = (blocker: NavigationBlocker) => () => void;

export const NavigationBlockContext = createContext<RegisterBlocker | null>(null);

/** Asks `blocker` before every route change while it is set; outside a router it does nothing. */
export function useNavigationBlocker(blocker: NavigationBlocker | null) {
  const register = useContext(NavigationBlockContext);
  useEffect(() => {
    if (!blocker || !register) return;
    return register(blocker);
  }, [blocker, register]);
}
