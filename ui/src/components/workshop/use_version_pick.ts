// The version history of the record a workshop page shows: its versions, the one the user picked
// (by id) and that version's stored text.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { opQuery, useOpQuery } from '@/state/queries';
import type { Id, VersionSummary } from '@/state/records';

export interface VersionPick {
  versions: readonly VersionSummary[];
  pickedId: Id | null;
  setPickedId: (id: Id | null) => void;
  /** The picked version's text; undefined while none is picked, loading or not found. */
  snapshot: string | undefined;
}

export type VersionedEntity = 'agent' | 'tool';

/** A record's versions, newest first; a page that publishes or restores one refetches them by this key. */
export const listVersionsQueryOptions = (entity_type: VersionedEntity, entity_id: Id) =>
  opQuery('list_versions', { entity_type, entity_id });

export function useVersionPick(entity_type: VersionedEntity, entity_id: Id): VersionPick {
  const [pickedId, setPickedId] = useState<Id | null>(null);
  const versions = useQuery(listVersionsQueryOptions(entity_type, entity_id));
  const picked = useOpQuery(
    'get_version_content',
    { entity_type, entity_id, version_id: pickedId ?? '' },
    { enabled: pickedId !== null },
  );
  return {
    versions: versions.data ?? [],
    pickedId,
    setPickedId,
    snapshot: pickedId === null ? undefined : picked.data?.content,
  };
}
