// Test runs of the tools' draft code: server-side jobs, each followed until it ends, its output and
// verdict kept with the tool it ran for. The page shows the open tool's run only: a run that ends
// while another tool is open changes nothing on screen, and shows once its tool is opened again.
// A run started before the page was reloaded is found again. One run at a time per tool.
import { useEffect, useRef, useState } from 'react';
import { failure_text, type StatusLine } from '@/components/workshop/use_status_line';
import type { ToolTestResult } from '@/state/operations';
import type { Id, JobStatus, Tool } from '@/state/records';
import { runningJobsKey, useJobs, useRunningJob } from '@/state/use_job';
import { toolTestCasesKey } from '../api/list_tool_test_cases';
import { runToolTest } from '../api/run_tool_test';
import type { TestForm } from '../tool_logic';

export interface ToolTestRun {
  output: string;
  running: boolean;
  start: (tool: Tool, code: string, form: TestForm) => void;
}

/** One tool's latest run: its job while it runs, what it showed, what the status line said. */
interface RunOfTool {
  job_id: Id | null;
  starting: boolean;
  output: string;
  status: string;
}

export const NO_RUN_OUTPUT = 'Run a test to see output here.';
export const READY_STATUS = 'Tool workbench ready.';

function ended_run(end: JobStatus): Pick<RunOfTool, 'output' | 'status'> {
  if (end.state === 'completed') {
    const result = end.result as ToolTestResult;
    return { output: result.output, status: result.status_text };
  }
  return { output: `Test Error: ${end.error ?? end.state}`, status: 'Tool test failed.' };
}

export function useToolTestRun(selectedId: Id | null, status: StatusLine): ToolTestRun {
  const [runs, setRuns] = useState<ReadonlyMap<Id, RunOfTool>>(new Map());
  const selected = useRef(selectedId);
  selected.current = selectedId;
  const update = (tool_id: Id, patch: Partial<RunOfTool>) =>
    setRuns((all) => {
      const next = new Map(all);
      const run = all.get(tool_id) ?? { job_id: null, starting: false, output: NO_RUN_OUTPUT, status: READY_STATUS };
      next.set(tool_id, { ...run, ...patch });
      return next;
    });
  // What the page says belongs to the tool it is about: only the open tool's run writes it.
  const say = (tool_id: Id, text: string) => {
    if (selected.current === tool_id) status.set(text);
  };

  // Another tool opened: the status line says that tool's last run, or nothing of any run.
  const shown = useRef<Id | null>(null);
  useEffect(() => {
    if (selectedId === null || shown.current === selectedId) return;
    const had = shown.current !== null;
    shown.current = selectedId;
    if (had) status.set(runs.get(selectedId)?.status ?? READY_STATUS);
    // Only a change of tool resets it, never a run of the tool that is open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId]);

  // A run still going from before a reload is taken up for its tool, once.
  const found = useRunningJob('run_tool_test', `tool:${selectedId ?? ''}`);
  const ended = useRef(new Set<Id>());
  useEffect(() => {
    if (found.id === null || selectedId === null || ended.current.has(found.id)) return;
    if (runs.get(selectedId)?.job_id === found.id) return;
    update(selectedId, { job_id: found.id, output: 'Running test...', status: 'Executing tool test...' });
    say(selectedId, 'Executing tool test...');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [found.id, selectedId]);

  const tool_of_job = new Map<Id, Id>();
  for (const [tool_id, run] of runs) if (run.job_id !== null) tool_of_job.set(run.job_id, tool_id);
  const jobs = useJobs([...tool_of_job.keys()], {
    intervalMs: 250,
    // A run of a saved case records its verdict on the case; every tool's cases are read again,
    // as the page may show another tool by the time the run ends.
    invalidates: [toolTestCasesKey(), runningJobsKey()],
    onEnd: (end) => {
      ended.current.add(end.id);
      const tool_id = tool_of_job.get(end.id);
      if (tool_id === undefined) return;
      const result = ended_run(end);
      update(tool_id, { job_id: null, ...result });
      say(tool_id, result.status);
    },
  });

  const mine = selectedId === null ? undefined : runs.get(selectedId);
  const running = mine !== undefined && (mine.starting || (mine.job_id !== null && (jobs.get(mine.job_id)?.running ?? true)));

  const start = (tool: Tool, code: string, form: TestForm) => {
    const run = runs.get(tool.id);
    if (run && (run.starting || run.job_id !== null)) return;
    update(tool.id, { starting: true, output: 'Running test...', status: 'Executing tool test...' });
    say(tool.id, 'Executing tool test...');
    runToolTest({
      tool_id: tool.id,
      language: tool.language,
      code,
      input: form.input,
      expected_substring: form.expected,
      test_case_id: form.caseId,
    }).then(
      (answer) => update(tool.id, { starting: false, job_id: answer.job_id }),
      (error: unknown) => {
        update(tool.id, { starting: false, output: failure_text('Test Error', error), status: 'Tool test failed.' });
        say(tool.id, 'Tool test failed.');
      },
    );
  };
  return { output: mine?.output ?? NO_RUN_OUTPUT, running, start };
}
