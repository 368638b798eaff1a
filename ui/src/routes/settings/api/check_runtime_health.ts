import type { Id } from '@/state/records';
import { useOpMutation } from '@/state/queries';

/** Starts a health check job; the page follows it and shows its failure itself. */
export const useCheckRuntimeHealth = (onStarted: (job_id: Id) => void) =>
  useOpMutation('check_runtime_health', { quiet: true, onSuccess: (answer) => onStarted(answer.job_id) });
