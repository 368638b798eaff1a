import { callOp } from '@/state/api_client';
import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

/** Stores one policy setting. `quiet` when the field shows a refusal beside itself. */
export const useSaveSetting = ({ quiet = false }: { quiet?: boolean } = {}) =>
  useOpMutation('save_setting', { invalidates: supervisionChanged(), quiet });

/** Stores each setting of a write queue's patch in turn; the queue shows a failure. */
export async function saveSettings(patch: Record<string, unknown>): Promise<void> {
  for (const [key, value] of Object.entries(patch)) await callOp('save_setting', { key, value: String(value) });
}
