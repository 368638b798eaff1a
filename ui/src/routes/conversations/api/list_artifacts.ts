import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';
import { polled_while } from './polling';

export const ARTIFACT_LIMIT = 12;

/** The open conversation's newest artifacts, polled while `live` (polling.ts). */
export function useConversationArtifacts(conversation_id: Id | null, live = false) {
  return useOpQuery(
    'list_artifacts',
    { conversation_id: conversation_id ?? '', limit: ARTIFACT_LIMIT },
    { ...polled_while(live), enabled: conversation_id !== null },
  );
}
