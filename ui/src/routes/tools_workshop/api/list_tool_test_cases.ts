import { useQuery } from '@tanstack/react-query';
import { opKey, opQuery } from '@/state/queries';
import type { Id } from '@/state/records';

/** The key of every tool's test cases. */
export const toolTestCasesKey = () => opKey('list_tool_test_cases');

/** The saved test cases of one tool, with the verdict of their last run. */
export const listToolTestCasesQueryOptions = (tool_id: Id) => opQuery('list_tool_test_cases', { tool_id });

export const useToolTestCases = (tool_id: Id) => useQuery(listToolTestCasesQueryOptions(tool_id));
