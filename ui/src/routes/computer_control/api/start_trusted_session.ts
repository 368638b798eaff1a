import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const useStartTrustedSession = () =>
  useOpMutation('start_trusted_session', { invalidates: supervisionChanged(), quiet: true });
