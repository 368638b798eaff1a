// The workboard half of the page: the handlers behind the work item cards, the artifact cards,
// the session deck and the composer's artifact surface, and the effects that keep the session
// tabs in step with the selected work item and artifact.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidate } from '@/state/queries';
import { apiErrorsOf } from '@/state/query_client';
import type { Artifact, WorkItem } from '@/state/records';
import { createWorkItem } from '../api/create_work_item';
import { openArtifactFile } from '../api/open_artifact_file';
import { useWorkItemRuns, type WorkItemRunEnd } from '../api/run_work_item';
import { setWorkItemStatus } from '../api/set_work_item_status';
import { stale_after } from '../api/stale_after';
import {
  artifact_key,
  close_workspace_session,
  push_workspace_session,
  sync_active_session,
  toggle_selected_artifact,
  work_item_from_artifact,
  work_item_key,
  type WorkspaceSessionKey,
} from '../logic/workboard';
import { copy_to_clipboard } from './clipboard';
import type { ConversationSelections, WorkspaceState } from './workspace_state';

export function useWorkboard(
  state: WorkspaceState,
  update_selections: (change: Partial<ConversationSelections>) => void,
  set_prefill_text: (text: string | null) => void,
  is_sending: boolean,
) {
  const client = useQueryClient();
  // The latest state for handlers that run after an await.
  const latest = useRef(state);
  latest.current = state;

  // Writing the selected work item or artifact opens (or re-opens) its tab and makes it active;
  // a change of the tabs alone does not re-open it.
  const { selected_work_item, selected_artifact } = state;
  useEffect(() => {
    if (!selected_work_item) return;
    const key = work_item_key(selected_work_item.id);
    const sessions = push_workspace_session(latest.current.workspace_sessions, key);
    update_selections({ workspace_sessions: sessions, active_workspace_key: key });
  }, [selected_work_item, update_selections]);
  useEffect(() => {
    if (!selected_artifact) return;
    const key = artifact_key(selected_artifact.id);
    const sessions = push_workspace_session(latest.current.workspace_sessions, key);
    update_selections({ workspace_sessions: sessions, active_workspace_key: key });
  }, [selected_artifact, update_selections]);
  useEffect(() => {
    const active = sync_active_session(state.workspace_sessions, state.active_workspace_key);
    if (active !== state.active_workspace_key) update_selections({ active_workspace_key: active });
  }, [state.workspace_sessions, state.active_workspace_key, update_selections]);

  const on_run_end = useCallback(
    (end: WorkItemRunEnd) => {
      const held = latest.current.selected_work_item;
      if (end.status !== null && held && held.id === end.work_item_id)
        update_selections({ selected_work_item: { ...held, status: end.status, metadata_json: end.metadata_json } });
    },
    [update_selections],
  );
  const runs = useWorkItemRuns(on_run_end);

  const reload_items = useCallback(() => invalidate(client, stale_after.work_item_change()), [client]);
  // A failed action is told in the banner, under the name of what was tried.
  const reporter = useCallback((operation: string) => (error: unknown) => apiErrorsOf(client).report(error, operation), [client]);
  const copy = useCallback((text: string) => void copy_to_clipboard(text).catch(reporter('copy')), [reporter]);

  const work_item_actions = {
    selected_id: state.selected_work_item?.id ?? null,
    running: runs.running,
    is_sending,
    on_open_session: (item: WorkItem) => update_selections({ selected_work_item: { ...item } }),
    on_use_in_composer: (item: WorkItem) => {
      update_selections({ selected_work_item: { ...item } });
      set_prefill_text(item.prompt);
    },
    on_run: (item: WorkItem) => {
      update_selections({ selected_work_item: { ...item } });
      void runs.start(item.id).catch((error: unknown) => {
        reporter('run_work_item')(error);
        return reload_items();
      });
    },
    on_set_status: (item: WorkItem, status: string) => {
      void setWorkItemStatus(item.id, status)
        .then((row) => {
          const held = latest.current.selected_work_item;
          if (held && held.id === row.id) update_selections({ selected_work_item: { ...held, status } });
          return reload_items();
        })
        .catch(reporter('set_work_item_status'));
    },
  };

  const toggle = (artifact: Artifact) =>
    update_selections({ selected_artifacts: toggle_selected_artifact(latest.current.selected_artifacts, artifact) });
  const open_file = (artifact: Artifact) => void openArtifactFile(artifact.id).catch(reporter('open_artifact_file'));

  const selected_ids = useMemo(() => new Set(state.selected_artifacts.map((a) => a.id)), [state.selected_artifacts]);
  const artifact_actions = {
    selected_ids,
    session_id: state.selected_artifact?.id ?? null,
    on_toggle: toggle,
    on_open_session: (artifact: Artifact) => update_selections({ selected_artifact: { ...artifact } }),
    on_open_file: open_file,
    on_copy: copy,
  };

  const deck_actions = {
    selected_artifacts: state.selected_artifacts,
    on_select_tab: (key: WorkspaceSessionKey) => update_selections({ active_workspace_key: key }),
    on_close_tab: (key: WorkspaceSessionKey) => {
      const next = close_workspace_session(state.workspace_sessions, state.active_workspace_key, key);
      update_selections({ workspace_sessions: next.sessions, active_workspace_key: next.active });
    },
    on_use_work_item: work_item_actions.on_use_in_composer,
    on_prefill: (text: string) => set_prefill_text(text),
    on_copy: copy,
    on_toggle_artifact: toggle,
    on_open_file: open_file,
    on_create_work_item: (mode: string, artifact: Artifact) => {
      const args = work_item_from_artifact(mode, artifact, latest.current.selected_artifacts);
      // The row the insert made, by the id it returned, becomes the selected work item.
      void createWorkItem(args)
        .then((row) => {
          update_selections({ selected_work_item: row });
          return reload_items();
        })
        .catch(reporter('create_work_item'));
    },
  };

  const surface = {
    selected: state.selected_artifacts,
    on_change: (next: Artifact[]) => update_selections({ selected_artifacts: next }),
    on_prefill: (text: string) => set_prefill_text(text),
  };

  return { work_item_actions, artifact_actions, deck_actions, surface, copy, running: runs.running };
}
