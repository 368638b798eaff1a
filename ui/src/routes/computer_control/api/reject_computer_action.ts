import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

/** Drops the held action; the token names the action the page showed, so a stale page rejects
 *  nothing else. A refusal reloads the session, which shows what is held now. */
export const useRejectComputerAction = () =>
  useOpMutation('reject_computer_action', { invalidates: supervisionChanged(), refetchOnError: true });
