import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const useEndComputerSession = () => useOpMutation('end_computer_session', { invalidates: supervisionChanged() });
