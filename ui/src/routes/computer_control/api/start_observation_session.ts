import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const useStartObservationSession = () => useOpMutation('start_observation_session', { invalidates: supervisionChanged() });
