import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every supervisor; the grid shows a failed load itself, with Retry. */
export const listSupervisorsQueryOptions = () => opQuery('list_supervisors', undefined, { meta: { quiet: true } });

export const useSupervisors = () => useQuery(listSupervisorsQueryOptions());
