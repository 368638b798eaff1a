import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every tool, to link to an agent. */
export const listToolsQueryOptions = () => opQuery('list_tools');

export const useTools = () => useQuery(listToolsQueryOptions());
