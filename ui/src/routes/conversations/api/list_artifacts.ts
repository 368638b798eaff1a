import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';
import { polled } from './polling';

export const ARTIFACT_LIMIT = 12;

/** The open conversation's newest artifacts. */
export function useConversationArtifacts(conversation_id: Id | null) {
  return useOpQuery(
    'list_artifacts',
    { conversation_id: conversation_id ?? '', limit: ARTIFACT_LIMIT },
    { ...polled, enabled: conversation_id !== null },
  );
}
