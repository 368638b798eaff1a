// A small history router over the Route table: the location is the browser's, links push
// history entries, outlets ask the `render` it is given (main's render_route) for the element at
// their nesting level. A blocker (unsaved edits) is asked before a link leaves and before Back or
// Forward does.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { NavigationBlockContext, type NavigationBlocker, type RegisterBlocker } from '@/components/navigation_blocker';
import { parse_route, report_to_string, route_to_path, type Route } from './route';

/** Receives the "Failed to parse route ..." error of a location that does not parse. */
export type RouteErrorHandler = (message: string) => void;

const defaultRouteErrorHandler: RouteErrorHandler = (message) => console.error(message);

interface RouterValue {
  route: Route;
  navigate: (route: Route) => void;
}

const RouterContext = createContext<RouterValue | null>(null);
const OutletDepth = createContext(0);

function currentLocation(): string {
  return window.location.pathname + window.location.search + window.location.hash;
}

function resolve(location: string, onRouteError: RouteErrorHandler): Route {
  const parsed = parse_route(location);
  if (parsed.ok) return parsed.route;
  onRouteError(`Failed to parse route ${report_to_string(parsed.report)}`);
  return { name: 'Conversations' };
}

// Each history entry the router makes carries its place in the session's history, so a move by
// the browser's Back or Forward can be undone while a blocker asks, and done again once allowed.
const PLACE = 'kelvarin_place';

function place_of(state: unknown): number | null {
  const value = (state as Record<string, unknown> | null)?.[PLACE];
  return typeof value === 'number' ? value : null;
}

function with_place(place: number): Record<string, unknown> {
  return { ...((window.history.state as Record<string, unknown> | null) ?? {}), [PLACE]: place };
}

export function Router({
  render,
  onRouteError = defaultRouteErrorHandler,
}: {
  render: (route: Route, level: number) => ReactNode;
  onRouteError?: RouteErrorHandler;
}) {
  const [location, setLocation] = useState(currentLocation);
  const blockers = useRef<NavigationBlocker[]>([]);
  const place = useRef(0);
  useEffect(() => {
    const known = place_of(window.history.state);
    if (known === null) window.history.replaceState(with_place(place.current), '');
    else place.current = known;
    // A pop the router undid itself, and one a blocker allowed, pass without asking.
    let undoing = false;
    let allowed = false;
    const onPop = (event: PopStateEvent) => {
      const to = place_of(event.state) ?? place.current - 1;
      const blocker = blockers.current[blockers.current.length - 1];
      if (undoing) {
        undoing = false;
        return;
      }
      if (blocker && !allowed && to !== place.current) {
        const delta = to - place.current;
        undoing = true;
        window.history.go(-delta);
        blocker(() => {
          allowed = true;
          window.history.go(delta);
        });
        return;
      }
      allowed = false;
      place.current = to;
      setLocation(currentLocation());
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);
  const route = useMemo(() => resolve(location, onRouteError), [location, onRouteError]);
  // The latest registered blocker is asked.
  const register = useCallback<RegisterBlocker>((blocker) => {
    blockers.current.push(blocker);
    return () => {
      blockers.current = blockers.current.filter((b) => b !== blocker);
    };
  }, []);
  const value = useMemo<RouterValue>(
    () => ({
      route,
      navigate: (next) => {
        const go = () => {
          place.current += 1;
          window.history.pushState({ [PLACE]: place.current }, '', route_to_path(next));
          setLocation(currentLocation());
        };
        const blocker = blockers.current[blockers.current.length - 1];
        if (blocker) blocker(go);
        else go();
      },
    }),
    [route],
  );
  return (
    <RouterContext.Provider value={value}>
      <NavigationBlockContext.Provider value={register}>
        <RenderContext.Provider value={render}>
          <OutletDepth.Provider value={0}>
            <Outlet />
          </OutletDepth.Provider>
        </RenderContext.Provider>
      </NavigationBlockContext.Provider>
    </RouterContext.Provider>
  );
}

const RenderContext = createContext<(route: Route, level: number) => ReactNode>(() => null);

/** The element of the current route at this outlet's nesting level. */
export function Outlet() {
  const depth = useContext(OutletDepth);
  const render = useContext(RenderContext);
  const { route } = useRouter();
  return <OutletDepth.Provider value={depth + 1}>{render(route, depth)}</OutletDepth.Provider>;
}

export function useRouter(): RouterValue {
  const value = useContext(RouterContext);
  if (!value) throw new Error('Router is missing: this component must be rendered inside the router');
  return value;
}

export function useRoute(): Route {
  return useRouter().route;
}

export function Link({ to, className, title, children }: { to: Route; className?: string; title?: string; children: ReactNode }) {
  const { navigate } = useRouter();
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    event.preventDefault();
    navigate(to);
  };
  return (
    <a href={route_to_path(to)} className={className} title={title} onClick={onClick}>
      {children}
    </a>
  );
}
