// The write queue of a tool: every field edit and every code save goes through it, one save at a
// time, each carrying only its fields.
import type { ToolFields } from '@/state/operations';
import type { Tool } from '@/state/records';
import { useWriteQueue } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';
import { useUpdateTool } from '../api/update_tool';

export function useToolQueue(tool: Tool): WriteQueue {
  const update = useUpdateTool();
  return useWriteQueue(`tool:${tool.id}`, (patch) => update.mutateAsync({ tool_id: tool.id, fields: patch as ToolFields }));
}
