// How the page's loads behave. The open conversation's runs, artifacts and work items are read
// when it opens, every 2 seconds only while something may be writing them (a send or a work item
// run of this page, a run that reads "running"), once more when that stops, and again when the
// user comes back to the window, so that another tab's or process's writes show. The selected
// run's events follow its run the same way (list_execution_events.ts). A tick never cancels a load
// still in flight (React Query joins it instead). A load that needs a selection holds an empty
// list, without a call, while there is none. The page does this in state/use_conversation_lists.ts.
export const REFRESH_MS = 2000;

/** Polled while `live`, else read only when asked. */
export const polled_while = (live: boolean) => ({ refetchInterval: live ? REFRESH_MS : false, staleTime: 0 }) as const;

/** A resource's list, and whether a load it needs has not delivered yet. */
export function list_of<T>(query: { data: T[] | undefined }, has_selection: boolean): { list: T[]; loading: boolean } {
  if (!has_selection) return { list: [], loading: false };
  return { list: query.data ?? [], loading: query.data === undefined };
}
