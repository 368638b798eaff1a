import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** The GPU load, read every five seconds; the sidebar shows a spinner until it answers, so a
 *  failure stays out of the banner. */
export const getGpuUtilizationQueryOptions = () =>
  opQuery('get_gpu_utilization', undefined, { refetchInterval: 5000, staleTime: 0, meta: { quiet: true } });

export const useGpuUtilization = () => useQuery(getGpuUtilizationQueryOptions());
