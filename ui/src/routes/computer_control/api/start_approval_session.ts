import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const useStartApprovalSession = () =>
  useOpMutation('start_approval_session', { invalidates: supervisionChanged(), quiet: true });
