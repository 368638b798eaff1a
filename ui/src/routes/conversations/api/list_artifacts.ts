import type { Id } from '@/state/api_client';
import { opKey, useOpQuery } from '@/state/queries';
import { polled_while } from './polling';

export const ARTIFACT_LIMIT = 12;

/** The key of a conversation's artifacts at every limit; without one, of every conversation's. */
export const artifactsKey = (conversation_id?: Id) =>
  opKey('list_artifacts', conversation_id === undefined ? undefined : { conversation_id });

/** The open conversation's newest artifacts, polled while `live` (polling.ts). */
export function useConversationArtifacts(conversation_id: Id | null, live = false) {
  return useOpQuery(
    'list_artifacts',
    { conversation_id: conversation_id ?? '', limit: ARTIFACT_LIMIT },
    { ...polled_while(live), enabled: conversation_id !== null },
  );
}
