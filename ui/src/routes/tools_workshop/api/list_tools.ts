import { useQuery } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every tool, in the library's order. */
export const listToolsQueryOptions = () => opQuery('list_tools');

export const useTools = () => useQuery(listToolsQueryOptions());
