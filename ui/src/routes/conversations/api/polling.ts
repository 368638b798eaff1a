// How the page's loads behave. Runs, artifacts and work items refresh every 2 seconds, and so do
// the selected run's events while it runs (list_execution_events.ts); a
// tick never cancels a load still in flight (React Query joins it instead). A load that needs a
// selection holds an empty list, without a call, while there is none.
export const REFRESH_MS = 2000;
export const polled = { refetchInterval: REFRESH_MS, staleTime: 0 } as const;

/** A resource's list, and whether a load it needs has not delivered yet. */
export function list_of<T>(query: { data: T[] | undefined }, has_selection: boolean): { list: T[]; loading: boolean } {
  if (!has_selection) return { list: [], loading: false };
  return { list: query.data ?? [], loading: query.data === undefined };
}
