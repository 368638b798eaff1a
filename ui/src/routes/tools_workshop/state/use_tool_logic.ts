// The tool's code on request: "Save & Sync Logic" stores the draft through the tool's queue,
// "Publish Version" snapshots it, a rollback restores a version and loads its code into the
// editor, so that the next save keeps it. Publish and rollback wait for the queued saves first.
import type { StatusLine } from '@/components/workshop/use_status_line';
import type { Id, Tool } from '@/state/records';
import type { WriteQueue } from '@/state/write_queue';
import { usePublishToolSnapshot } from '../api/publish_tool_snapshot';
import { useRestoreVersion } from '../api/restore_version';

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
  const publish = usePublishToolSnapshot(tool.id);
  const restore = useRestoreVersion(tool.id);
  return {
    save: () => {
      status.set('Saving tool logic...');
      void status.report(() => queue.store({ code }), 'Tool logic saved.', 'Failed to save tool logic');
    },
    publish: () => {
      status.set('Publishing snapshot...');
      void status.report(
        async () => {
          await queue.idle();
          await publish.mutateAsync({ tool_id: tool.id, code });
        },
        'Snapshot published and logic synced.',
        'Failed to publish snapshot',
      );
    },
    rollback: (versionId) => {
      void status.report(
        async () => {
          await queue.idle();
          const restored = await restore.mutateAsync({ entity_type: 'tool', entity_id: tool.id, version_id: versionId });
          onCode(restored.content);
          status.set(`Restored ${restored.version_tag}.`);
        },
        null,
        'Failed to restore the snapshot',
      );
    },
  };
}
