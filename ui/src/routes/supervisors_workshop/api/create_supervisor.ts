import { useOpMutation } from '@/state/queries';
import { listSupervisorsQueryOptions } from './list_supervisors';

/** Stores a new supervisor; the dialog shows a failure itself. */
export const useCreateSupervisor = () =>
  useOpMutation('create_supervisor', { invalidates: [listSupervisorsQueryOptions().queryKey], quiet: true });
