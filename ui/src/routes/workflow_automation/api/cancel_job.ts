import { useOpMutation } from '@/state/queries';

/** Asks a run's job to stop; the job's end tells the outcome. */
export const useCancelJob = () => useOpMutation('cancel_job');
