import { useOpMutation } from '@/state/queries';
import { listToolsQueryOptions } from './list_tools';

/** Stores the given fields of a tool; the tool's write queue reports a failure. */
export const useUpdateTool = () => useOpMutation('update_tool', { invalidates: [listToolsQueryOptions().queryKey], quiet: true });
