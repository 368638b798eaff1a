// The saved test cases of a tool and the harness's form: a case is saved from the form (a new
// one, or the loaded one updated), loaded into it, or deleted.
import { useState } from 'react';
import type { StatusLine } from '@/components/workshop/use_status_line';
import type { Tool, ToolTestCase } from '@/state/records';
import { useCreateToolTestCase } from '../api/create_tool_test_case';
import { useDeleteToolTestCase } from '../api/delete_tool_test_case';
import { useToolTestCases } from '../api/list_tool_test_cases';
import { useUpdateToolTestCase } from '../api/update_tool_test_case';
import { EMPTY_FORM, loaded_case_text, stored_expectation, type TestForm } from '../tool_logic';

export interface TestCases {
  cases: readonly ToolTestCase[];
  form: TestForm;
  setForm: (form: TestForm) => void;
  save: () => void;
  load: (testCase: ToolTestCase) => void;
  remove: (testCase: ToolTestCase) => void;
}

export function useTestCases(tool: Tool, status: StatusLine): TestCases {
  const [form, setForm] = useState<TestForm>(EMPTY_FORM);
  const cases = useToolTestCases(tool.id);
  const create = useCreateToolTestCase(tool.id);
  const update = useUpdateToolTestCase(tool.id);
  const del = useDeleteToolTestCase(tool.id);

  const save = () => {
    if (form.caseName.trim() === '') {
      status.set('Give the test case a name before saving.');
      return;
    }
    status.set('Saving test case...');
    const fields = { name: form.caseName, input: form.input, expected_substring: stored_expectation(form.expected) };
    void status.report(
      () =>
        form.caseId !== null
          ? update.mutateAsync({ test_case_id: form.caseId, ...fields })
          : create.mutateAsync({ tool_id: tool.id, ...fields }),
      'Test case saved.',
      'Failed to save test case',
    );
  };

  const load = (testCase: ToolTestCase) => {
    setForm({ caseId: testCase.id, caseName: testCase.name, input: testCase.input, expected: testCase.expected_substring ?? '' });
    status.set(loaded_case_text(testCase));
  };

  const remove = (testCase: ToolTestCase) => {
    void status.report(
      async () => {
        await del.mutateAsync({ test_case_id: testCase.id });
        setForm((f) => (f.caseId === testCase.id ? { ...f, caseId: null } : f));
      },
      'Test case deleted.',
      'Failed to delete test case',
    );
  };

  return { cases: cases.data ?? [], form, setForm, save, load, remove };
}
