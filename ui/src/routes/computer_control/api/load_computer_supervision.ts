import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';
import { getAllSettingsQueryOptions } from './get_all_settings';

/** The stored session. Another tab, a workflow or the command line may start a session and hold an
 *  action at any moment, whatever this page saw last: look again every two seconds (one read of the
 *  computer settings; not while the page is hidden). */
export const loadComputerSupervisionQueryOptions = () =>
  opQuery('load_computer_supervision', undefined, { refetchInterval: 2000 });

export const useComputerSupervision = () => useQuery(loadComputerSupervisionQueryOptions());

/** What a session operation or a policy change may alter: the session and the settings. */
export const supervisionChanged = () => [loadComputerSupervisionQueryOptions().queryKey, getAllSettingsQueryOptions().queryKey];
