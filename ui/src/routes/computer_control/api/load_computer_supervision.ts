import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import { getAllSettingsQueryOptions } from './get_all_settings';

/** The stored session. While one runs the gate may hold an action at any moment: look again every
 *  two seconds. */
export const loadComputerSupervisionQueryOptions = () =>
  opQuery('load_computer_supervision', undefined, {
    refetchInterval: (q) => (q.state.data && q.state.data.session_state !== 'idle' ? 2000 : false),
  });

export const useComputerSupervision = () => useQuery(loadComputerSupervisionQueryOptions());

/** What a session operation or a policy change may alter: the session and the settings. */
export const supervisionChanged = () => [loadComputerSupervisionQueryOptions().queryKey, getAllSettingsQueryOptions().queryKey];
