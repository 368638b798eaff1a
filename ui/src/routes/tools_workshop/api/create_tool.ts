import { useOpMutation } from '@/state/queries';
import { listToolsQueryOptions } from './list_tools';

/** Creates a tool with the defaults. */
export const useCreateTool = () => useOpMutation('create_tool', { invalidates: [listToolsQueryOptions().queryKey] });
