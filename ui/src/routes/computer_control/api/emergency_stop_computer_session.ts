import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const useEmergencyStopComputerSession = () =>
  useOpMutation('emergency_stop_computer_session', { invalidates: supervisionChanged() });
