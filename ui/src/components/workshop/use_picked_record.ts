// The record a workshop page shows: the first of its list until the user picks one. Every pick,
// also of the record already shown, loads that record afresh through `onPick` and gives a new
// `pickKey`, the key of the views that start again with it.
import { useState } from 'react';
import type { Id } from '@/state/api_client';

export interface PickedRecord<T> {
  selectedId: Id | null;
  pickKey: string;
  pick: (record: T) => void;
}

export function usePickedRecord<T extends { id: Id }>(list: readonly T[], onPick: (record: T) => void): PickedRecord<T> {
  const [picked, setPicked] = useState<{ id: Id; serial: number } | null>(null);
  const pick = (record: T) => {
    setPicked((last) => ({ id: record.id, serial: (last?.serial ?? 0) + 1 }));
    onPick(record);
  };
  // Picked while rendering, so that the first record never shows without its loaded draft.
  if (picked === null && list.length > 0) pick(list[0]);
  return { selectedId: picked?.id ?? null, pickKey: picked ? `${picked.id}:${picked.serial}` : '', pick };
}
