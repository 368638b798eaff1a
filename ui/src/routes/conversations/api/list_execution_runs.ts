import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';
import { polled } from './polling';

export const RUN_LIMIT = 10;

/** The open conversation's newest runs. */
export function useExecutionRuns(conversation_id: Id | null) {
  return useOpQuery(
    'list_execution_runs',
    { conversation_id: conversation_id ?? '', limit: RUN_LIMIT },
    { ...polled, enabled: conversation_id !== null },
  );
}
