// The right-hand column: the recent artifacts and the workboard above, the conversation's execution
// trace below.
import { ExecutionTracePanel } from '@/components/execution_trace/execution_trace_panel';
import type { Id } from '@/state/api_client';
import type { Artifact, ExecutionEvent, ExecutionRun, WorkItem } from '@/state/records';
import type { useWorkboard } from '../state/use_workboard';
import { RecentArtifactsPanel } from './recent_artifacts_panel';
import { WorkboardPanel } from './workboard_panel';

export function WorkspaceSide({
  artifacts,
  work_items,
  board,
  runs,
  events,
  selected_run_id,
  on_select_run,
}: {
  artifacts: { list: Artifact[] };
  work_items: { list: WorkItem[] };
  board: Pick<ReturnType<typeof useWorkboard>, 'artifact_actions' | 'work_item_actions'>;
  runs: { list: ExecutionRun[]; loading: boolean };
  events: { list: ExecutionEvent[]; loading: boolean };
  selected_run_id: Id | null;
  on_select_run: (id: Id | null) => void;
}) {
  return (
    <div className="workspace-side flex h-full min-h-0 min-w-0 flex-col">
      <div className="custom-scrollbar max-h-[55%] shrink-0 overflow-y-auto">
        <RecentArtifactsPanel artifacts={artifacts.list} actions={board.artifact_actions} />
        <WorkboardPanel work_items={work_items.list} actions={board.work_item_actions} />
      </div>
      <div className="min-h-0 flex-1">
        <ExecutionTracePanel
          title="Conversation Trace"
          description="Inspect the planner, supervisor, tool, and synthesis events behind this conversation."
          empty_title="No runs yet"
          empty_description="Send a message and Kelvarin will capture execution runs here so you can inspect what happened."
          runs={runs.list}
          events={events.list}
          selected_run_id={selected_run_id}
          on_select_run={on_select_run}
          loading={runs.loading}
          refreshing={events.loading}
        />
      </div>
    </div>
  );
}
