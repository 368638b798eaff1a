import { useQuery, type QueryClient } from '@tanstack/react-query';
import { opQuery } from '@/state/queries';

/** Every tool, to link to an agent. */
export const listToolsQueryOptions = () => opQuery('list_tools');

/** Every tool, from the cache when it holds them. */
export const fetchTools = (client: QueryClient) => client.fetchQuery(listToolsQueryOptions());

export const useTools = () => useQuery(listToolsQueryOptions());
