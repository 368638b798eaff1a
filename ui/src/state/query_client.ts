// Query defaults, set once: no automatic retry (failures show at once), no refetch on focus, and
// pages that poll say so with refetchInterval.
import { QueryClient } from '@tanstack/react-query';

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: 1000 },
      mutations: { retry: false },
    },
  });
}
