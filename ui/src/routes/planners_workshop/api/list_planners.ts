import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every planner; the grid shows a failed load itself, with Retry. */
export const listPlannersQueryOptions = () => opQuery('list_planners', undefined, { meta: { quiet: true } });

export const usePlanners = () => useQuery(listPlannersQueryOptions());
