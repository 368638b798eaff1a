import { queryOptions, useQuery, type QueryClient } from '@tanstack/react-query';
import { callOp } from '@/state/api_client';
import { opKey } from '@/state/queries';
import type { StartupState } from '@/state/operations';

export type { StartupState };

export const getStartupState = () => callOp('get_startup_state');

export const getStartupStateQueryOptions = () =>
  queryOptions({
    queryKey: opKey('get_startup_state'),
    queryFn: getStartupState,
    // Polls while an attempt runs; a settled value waits for the user's retry.
    refetchInterval: (query) => (query.state.data?.running === false ? false : 150),
    staleTime: 0,
    // The start-up screens show these failures.
    meta: { quiet: true },
  });

/** Asks for the start-up state into `client`'s cache; settles when it is there or the ask failed. */
export const prefetchStartupState = (client: QueryClient) => client.prefetchQuery(getStartupStateQueryOptions());

export const useStartupState = () => useQuery(getStartupStateQueryOptions());
