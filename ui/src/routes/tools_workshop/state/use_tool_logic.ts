// The tool's code on request: "Save & Sync Logic" stores the draft through the tool's queue,
// "Publish Version" snapshots it, a rollback restores a version and loads its code into the
// editor, so that the next save keeps it. Publish and rollback wait for the queued saves first.
import { useQueryClient } from '@tanstack/react-query';
import type { StatusLine } from '@/components/workshop/use_status_line';
import { callOp, type Id } from '@/state/api_client';
import { invalidate } from '@/state/queries';
import type { Tool } from '@/state/records';
import type { WriteQueue } from '@/state/write_queue';

export interface ToolLogic {
  save: () => void;
  publish: () => void;
  rollback: (versionId: Id) => void;
}

export function useToolLogic(
  tool: Tool,
  queue: WriteQueue,
  code: string,
  onCode: (code: string) => void,
  status: StatusLine,
): ToolLogic {
  const client = useQueryClient();
  const refresh = () => invalidate(client, ['list_tools', 'list_versions']);
  return {
    save: () => {
      status.set('Saving tool logic...');
      void status.report(() => queue.store({ code }), 'Tool logic saved.', 'Failed to save tool logic');
    },
    publish: () => {
      status.set('Publishing snapshot...');
      void status
        .report(
          async () => {
            await queue.idle();
            await callOp('publish_tool_snapshot', { tool_id: tool.id, code });
          },
          'Snapshot published and logic synced.',
          'Failed to publish snapshot',
        )
        .then(refresh);
    },
    rollback: (versionId) => {
      void status
        .report(
          async () => {
            await queue.idle();
            const restored = await callOp('restore_version', { entity_type: 'tool', entity_id: tool.id, version_id: versionId });
            onCode(restored.content);
            status.set(`Restored ${restored.version_tag}.`);
          },
          null,
          'Failed to restore the snapshot',
        )
        .then(refresh);
    },
  };
}
