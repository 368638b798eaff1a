// The version history of the record a workshop page shows: its versions, the one the user picked
// (by id) and that version's stored text.
import { useState } from 'react';
import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';
import type { VersionSummary } from '@/state/records';

export interface VersionPick {
  versions: readonly VersionSummary[];
  pickedId: Id | null;
  setPickedId: (id: Id | null) => void;
  /** The picked version's text; undefined while none is picked, loading or not found. */
  snapshot: string | undefined;
}

export function useVersionPick(entity_type: 'agent' | 'tool', entity_id: Id): VersionPick {
  const [pickedId, setPickedId] = useState<Id | null>(null);
  const owner = { entity_type, entity_id };
  const versions = useOpQuery('list_versions', owner);
  const picked = useOpQuery('get_version_content', { ...owner, version_id: pickedId ?? '' }, { enabled: pickedId !== null });
  return {
    versions: versions.data ?? [],
    pickedId,
    setPickedId,
    snapshot: pickedId === null ? undefined : picked.data?.content,
  };
}
