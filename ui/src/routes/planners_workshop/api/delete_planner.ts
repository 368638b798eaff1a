import { useOpMutation } from '@/state/queries';
import { listPlannersQueryOptions } from './list_planners';

export const useDeletePlanner = () => useOpMutation('delete_planner', { invalidates: [listPlannersQueryOptions().queryKey] });
