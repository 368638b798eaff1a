import { listVersionsQueryOptions } from '@/components/workshop/use_version_pick';
import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listToolsQueryOptions } from './list_tools';

/** Restores one of the tool's versions; the answer carries the restored code. */
export const useRestoreVersion = (tool_id: Id) =>
  useOpMutation('restore_version', {
    invalidates: [listToolsQueryOptions().queryKey, listVersionsQueryOptions('tool', tool_id).queryKey],
    quiet: true,
  });
