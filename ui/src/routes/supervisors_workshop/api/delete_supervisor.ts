import { useOpMutation } from '@/state/queries';
import { listSupervisorsQueryOptions } from './list_supervisors';

export const useDeleteSupervisor = () =>
  useOpMutation('delete_supervisor', { invalidates: [listSupervisorsQueryOptions().queryKey] });
