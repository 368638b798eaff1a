import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** The supervisors whose agents hold the desktop tool, one row per agent. */
export const listDesktopToolOwnersQueryOptions = () => opQuery('list_desktop_tool_owners');

export const useDesktopToolOwners = () => useQuery(listDesktopToolOwnersQueryOptions());
