import { queryOptions, useQuery } from '@tanstack/react-query';
import { call } from '@/state/api_client';

/** The database resource: no value while the first attempt runs, then ready or a failure text. */
export interface StartupState {
  running: boolean;
  attempt: string;
  value: null | { ok: true } | { ok: false; error: string };
}

export const getStartupState = () => call<StartupState>('get_startup_state');

export const getStartupStateQueryOptions = () =>
  queryOptions({
    queryKey: ['get_startup_state'],
    queryFn: getStartupState,
    // Polls while an attempt runs; a settled value waits for the user's retry.
    refetchInterval: (query) => (query.state.data?.running === false ? false : 150),
    staleTime: 0,
  });

export const useStartupState = () => useQuery(getStartupStateQueryOptions());
