import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const usePauseComputerSession = () => useOpMutation('pause_computer_session', { invalidates: supervisionChanged() });
