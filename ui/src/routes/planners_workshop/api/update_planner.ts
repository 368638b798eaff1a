import { useOpMutation } from '@/state/queries';
import { listPlannersQueryOptions } from './list_planners';

/** Stores every field of a planner; the dialog or the details view shows a failure itself. */
export const useUpdatePlanner = () =>
  useOpMutation('update_planner', { invalidates: [listPlannersQueryOptions().queryKey], quiet: true });
