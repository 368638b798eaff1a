import { useOpMutation } from '@/state/queries';

/** The page's action refetches the agent and its versions when it ends, and shows a failure in
 *  the status line. */
export const usePublishAgentSnapshot = () => useOpMutation('publish_agent_snapshot', { quiet: true });
