// The write queue of a tool: every field edit and every code save goes through it, one save at a
// time, each carrying only its fields.
import { useQueryClient } from '@tanstack/react-query';
import { callOp } from '@/state/api_client';
import type { ToolFields } from '@/state/operations';
import { invalidate } from '@/state/queries';
import type { Tool } from '@/state/records';
import { useWriteQueue } from '@/state/use_draft';
import type { WriteQueue } from '@/state/write_queue';

export function useToolQueue(tool: Tool): WriteQueue {
  const client = useQueryClient();
  return useWriteQueue(`tool:${tool.id}`, async (patch) => {
    await callOp('update_tool', { tool_id: tool.id, fields: patch as ToolFields });
    await invalidate(client, ['list_tools']);
  });
}
