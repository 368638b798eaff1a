import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

/** Lets the held action run; the token binds the approval to that very action. A refusal shows
 *  beside the button and reloads the session, which shows what is held now. */
export const useApproveComputerAction = () =>
  useOpMutation('approve_computer_action', { invalidates: supervisionChanged(), refetchOnError: true, quiet: true });
