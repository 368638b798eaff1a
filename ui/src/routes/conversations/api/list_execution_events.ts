import type { Id } from '@/state/api_client';
import { useOpQuery } from '@/state/queries';
import { polled } from './polling';

/** The selected run's trace, in sequence order. */
export function use_execution_events(run_id: Id | null) {
  return useOpQuery('list_execution_events', { run_id: run_id ?? '' }, { ...polled, enabled: run_id !== null });
}
