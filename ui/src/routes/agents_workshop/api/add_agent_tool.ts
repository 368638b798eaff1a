import { useOpMutation } from '@/state/queries';

/** The page's action refetches the agent when it ends, and shows a failure in the status line. */
export const useAddAgentTool = () => useOpMutation('add_agent_tool', { quiet: true });
