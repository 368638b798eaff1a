import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

/** Lets the held action run; the token binds the approval to that very action. */
export const useApproveComputerAction = () =>
  useOpMutation('approve_computer_action', { invalidates: supervisionChanged(), quiet: true });
