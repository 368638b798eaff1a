import { listVersionsQueryOptions } from '@/components/workshop/use_version_pick';
import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listToolsQueryOptions } from './list_tools';

/** Stores the code as the tool's code and as a new version; the status line shows a failure. */
export const usePublishToolSnapshot = (tool_id: Id) =>
  useOpMutation('publish_tool_snapshot', {
    invalidates: [listToolsQueryOptions().queryKey, listVersionsQueryOptions('tool', tool_id).queryKey],
    quiet: true,
  });
