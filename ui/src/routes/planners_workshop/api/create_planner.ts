import { useOpMutation } from '@/state/queries';
import { listPlannersQueryOptions } from './list_planners';

/** Stores a new planner; the dialog shows a failure itself. */
export const useCreatePlanner = () =>
  useOpMutation('create_planner', { invalidates: [listPlannersQueryOptions().queryKey], quiet: true });
