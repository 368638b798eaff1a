import { useQuery, type Query } from '@tanstack/react-query';
import type { ApiError } from '@/state/api_client';
import type { ResultOf } from '@/state/operations';
import { opQuery } from '@/state/queries';

/** The load moves slowly enough for this; each read starts the GPU tool on the program's side. */
export const GPU_REFRESH_MS = 10000;

/** The GPU load, read again every ten seconds while the read works and `on_screen`. A failed read
 *  stops the polling (the panel says the load is not available) and stays out of the banner. */
export const getGpuUtilizationQueryOptions = (on_screen = true) =>
  opQuery('get_gpu_utilization', undefined, {
    refetchInterval: (query: Query<ResultOf<'get_gpu_utilization'>, ApiError>) =>
      on_screen && query.state.status !== 'error' ? GPU_REFRESH_MS : false,
    staleTime: 0,
    meta: { quiet: true },
  });

export const useGpuUtilization = (on_screen = true) => useQuery(getGpuUtilizationQueryOptions(on_screen));
