// Query defaults, set once: no automatic retry (failures show at once), no refetch on focus, and
// pages that poll say so with refetchInterval. Every failure reaches the client's error store
// (the banner), except those whose meta says `quiet` because their page shows them itself; a
// write that succeeds clears it.
import { MutationCache, QueryCache, QueryClient } from '@tanstack/react-query';
import { ApiErrorStore } from './api_errors';

declare module '@tanstack/react-query' {
  interface Register {
    queryMeta: { quiet?: boolean };
    mutationMeta: { quiet?: boolean };
  }
}

const stores = new WeakMap<QueryClient, ApiErrorStore>();

export function createQueryClient(errors: ApiErrorStore = new ApiErrorStore()): QueryClient {
  const client = new QueryClient({
    queryCache: new QueryCache({
      onError: (error, query) => {
        if (!query.meta?.quiet) errors.report(error, undefined, 'read');
      },
    }),
    mutationCache: new MutationCache({
      onError: (error, _vars, _context, mutation) => {
        if (!mutation.meta?.quiet) errors.report(error);
      },
      // The user acted again and it worked: what failed before is behind them.
      onSuccess: () => errors.clear('action'),
    }),
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: 1000 },
      mutations: { retry: false },
    },
  });
  stores.set(client, errors);
  return client;
}

/** The error store of a client made by createQueryClient. */
export function apiErrorsOf(client: QueryClient): ApiErrorStore {
  let store = stores.get(client);
  if (!store) {
    store = new ApiErrorStore();
    stores.set(client, store);
  }
  return store;
}
