import { useOpMutation } from '@/state/queries';
import { supervisionChanged } from './load_computer_supervision';

export const useRejectComputerAction = () => useOpMutation('reject_computer_action', { invalidates: supervisionChanged() });
