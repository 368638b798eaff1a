import { useOpMutation } from '@/state/queries';

/** Restores one of the agent's versions; the answer carries the restored text. The page's action
 *  refetches the agent and its versions when it ends, and shows a failure in the status line. */
export const useRestoreVersion = () => useOpMutation('restore_version', { quiet: true });
