// The page's shared state. Everything bound to the open conversation (the local messages, the
// artifact and work item selections, the open sessions) is reset when the conversation changes;
// the text waiting for the composer and the selected run are not.
import { useCallback, useReducer } from 'react';
import type { Id } from '@/state/api_client';
import type { Artifact, WorkItem } from '@/state/records';
import type { WorkspaceSessionKey } from '../logic/workboard';
import { load_chosen_conversation } from './chosen_conversation';

export interface ConversationSelections {
  selected_artifacts: Artifact[];
  selected_artifact: Artifact | null;
  selected_work_item: WorkItem | null;
  workspace_sessions: WorkspaceSessionKey[];
  active_workspace_key: WorkspaceSessionKey | null;
}

/** A run selected before any run list has held it (the run a send just made), and when. */
export interface AwaitedRun {
  id: Id;
  since: number;
}

export interface WorkspaceState extends ConversationSelections {
  selected_conversation: Id | null;
  selected_run_id: Id | null;
  awaited_run: AwaitedRun | null;
  prefill_text: string | null;
}

const NO_SELECTIONS: ConversationSelections = {
  selected_artifacts: [],
  selected_artifact: null,
  selected_work_item: null,
  workspace_sessions: [],
  active_workspace_key: null,
};

export const INITIAL_WORKSPACE: WorkspaceState = {
  selected_conversation: null,
  selected_run_id: null,
  awaited_run: null,
  prefill_text: null,
  ...NO_SELECTIONS,
};

export type WorkspaceAction =
  | { type: 'select_conversation'; id: Id | null }
  | { type: 'select_run'; id: Id | null; awaited_since?: number }
  | { type: 'prefill'; text: string | null }
  | { type: 'update'; change: Partial<ConversationSelections> };

export function workspace_reducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  switch (action.type) {
    case 'select_conversation':
      // The same conversation again changes nothing; any other change resets its selections.
      if (action.id === state.selected_conversation) return state;
      return { ...state, ...NO_SELECTIONS, selected_conversation: action.id, awaited_run: null };
    case 'select_run': {
      const awaited =
        action.id !== null && action.awaited_since !== undefined ? { id: action.id, since: action.awaited_since } : null;
      if (action.id === state.selected_run_id && awaited === null && state.awaited_run === null) return state;
      return { ...state, selected_run_id: action.id, awaited_run: awaited };
    }
    case 'prefill':
      return { ...state, prefill_text: action.text };
    case 'update':
      return { ...state, ...action.change };
  }
}

export function useWorkspaceState() {
  // The conversation open before the page was left or reloaded opens again.
  const [state, dispatch] = useReducer(workspace_reducer, INITIAL_WORKSPACE, (initial) => ({
    ...initial,
    selected_conversation: load_chosen_conversation(),
  }));
  return {
    state,
    select_conversation: useCallback((id: Id | null) => dispatch({ type: 'select_conversation', id }), []),
    select_run: useCallback((id: Id | null) => dispatch({ type: 'select_run', id }), []),
    select_new_run: useCallback((id: Id) => dispatch({ type: 'select_run', id, awaited_since: Date.now() }), []),
    set_prefill_text: useCallback((text: string | null) => dispatch({ type: 'prefill', text }), []),
    update_selections: useCallback((change: Partial<ConversationSelections>) => dispatch({ type: 'update', change }), []),
  };
}

/** The run to show: the current one while it is listed, else the newest, else none. A run
 *  awaited since a moment stays until a list read after that moment leaves it out: the list held
 *  when a quick reply lands was read before its run existed. */
export function followed_run(
  runs: ReadonlyArray<{ id: Id }>,
  selected: Id | null,
  awaited: AwaitedRun | null = null,
  listed_at = 0,
): Id | null {
  if (selected !== null && runs.some((run) => run.id === selected)) return selected;
  if (awaited !== null && awaited.id === selected && listed_at < awaited.since) return selected;
  return runs.length === 0 ? null : runs[0].id;
}
