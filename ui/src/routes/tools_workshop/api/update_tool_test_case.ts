import { useOpMutation } from '@/state/queries';
import type { Id } from '@/state/records';
import { listToolTestCasesQueryOptions } from './list_tool_test_cases';

/** The status line shows a failure. */
export const useUpdateToolTestCase = (tool_id: Id) =>
  useOpMutation('update_tool_test_case', { invalidates: [listToolTestCasesQueryOptions(tool_id).queryKey], quiet: true });
