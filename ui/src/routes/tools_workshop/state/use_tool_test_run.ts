// A test run of the tool's draft code: a server-side job, followed until it ends, its output and
// verdict shown; a run started before the page was reloaded is found again. One run at a time.
import { useState } from 'react';
import { failure_text, type StatusLine } from '@/components/workshop/use_status_line';
import type { ToolTestResult } from '@/state/operations';
import type { Id, Tool } from '@/state/records';
import { runningJobsKey, useJob, useRunningJob } from '@/state/use_job';
import { toolTestCasesKey } from '../api/list_tool_test_cases';
import { runToolTest } from '../api/run_tool_test';
import type { TestForm } from '../tool_logic';

export interface ToolTestRun {
  output: string;
  running: boolean;
  start: (tool: Tool, code: string, form: TestForm) => void;
}

export function useToolTestRun(selectedId: Id | null, status: StatusLine): ToolTestRun {
  const [output, setOutput] = useState('Run a test to see output here.');
  const [starting, setStarting] = useState(false);
  const [started, setStarted] = useState<Id | null>(null);
  const found = useRunningJob('run_tool_test', `tool:${selectedId ?? ''}`);
  const jobId = started ?? found.id;
  const job = useJob(jobId, {
    intervalMs: 250,
    // A run of a saved case records its verdict on the case; every tool's cases are read again,
    // as the page may show another tool by the time the run ends.
    invalidates: [toolTestCasesKey(), runningJobsKey()],
    onEnd: (end) => {
      if (end.state === 'completed') {
        const result = end.result as ToolTestResult;
        setOutput(result.output);
        status.set(result.status_text);
      } else {
        setOutput(`Test Error: ${end.error ?? end.state}`);
        status.set('Tool test failed.');
      }
      setStarted(null);
    },
  });
  const running = starting || (jobId !== null && job.running);

  const start = (tool: Tool, code: string, form: TestForm) => {
    if (running) return;
    setStarting(true);
    setOutput('Running test...');
    status.set('Executing tool test...');
    runToolTest({
      tool_id: tool.id,
      language: tool.language,
      code,
      input: form.input,
      expected_substring: form.expected,
      test_case_id: form.caseId,
    })
      .then(
        (answer) => setStarted(answer.job_id),
        (error: unknown) => {
          setOutput(failure_text('Test Error', error));
          status.set('Tool test failed.');
        },
      )
      .finally(() => setStarting(false));
  };
  return { output, running, start };
}
