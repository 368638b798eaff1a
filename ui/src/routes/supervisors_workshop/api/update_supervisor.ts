import { useOpMutation } from '@/state/queries';
import { listSupervisorsQueryOptions } from './list_supervisors';

/** Stores every field of a supervisor; the dialog or the details view shows a failure itself. */
export const useUpdateSupervisor = () =>
  useOpMutation('update_supervisor', { invalidates: [listSupervisorsQueryOptions().queryKey], quiet: true });
