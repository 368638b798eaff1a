// Workflows: the saved workflows on the left, the selected one's editor and runs on the right.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidate } from '@/state/queries';
import type { Id, Workflow } from '@/state/records';
import { Badge } from '@/components/badge';
import { Button } from '@/components/button';
import { ABOVE_CARD_SELECT, Card, CardSelect } from '@/components/card';
import { Icon } from '@/components/icon';
import { useCreateWorkflow } from './api/create_workflow';
import { useDeleteWorkflow } from './api/delete_workflow';
import { useWorkflowRuns, listWorkflowRunsQueryOptions } from './api/list_workflow_runs';
import { listWorkflowStepsQueryOptions, useWorkflowSteps } from './api/list_workflow_steps';
import { listWorkflowsQueryOptions, useWorkflows } from './api/list_workflows';
import { WorkflowEditor } from './components/workflow_editor';
import { keep_listed } from './logic/workflow_logic';
import { useWorkflowRunner } from './state/use_workflow_runner';

function WorkflowCard({
  workflow,
  selected,
  on_select,
  on_delete,
}: {
  workflow: Workflow;
  selected: boolean;
  on_select: () => void;
  on_delete: () => void;
}) {
  return (
    <Card
      data-workflow-card={workflow.id}
      look={selected ? 'picked' : 'flat'}
      small
      className={`relative cursor-pointer p-4 transition-all ${selected ? 'shadow-sm' : 'hover:border-slate-300'}`}
    >
      <CardSelect label={workflow.name} onSelect={on_select} corners="rounded-xl" pressed={selected} />
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div dir="auto" className="font-bold text-slate-900">
            {workflow.name}
          </div>
          {workflow.description && <p className="line-clamp-2 text-xs text-slate-500">{workflow.description}</p>}
        </div>
        <Badge label={workflow.status} small />
      </div>
      <div className="mt-3 flex items-center justify-between text-[11px] text-slate-400">
        <span>{workflow.trigger_type}</span>
        <Button
          variant="bare"
          aria-label="Delete workflow"
          title="Delete workflow"
          className={`${ABOVE_CARD_SELECT} hover:text-red-500`}
          onClick={on_delete}
        >
          <Icon name="delete" size={16} />
        </Button>
      </div>
    </Card>
  );
}

function Placeholder() {
  return (
    <div className="flex h-full flex-col items-center justify-center p-8 text-center text-slate-500">
      <div className="flex h-24 w-24 items-center justify-center rounded-full border border-slate-200 bg-white shadow-sm">
        <Icon name="account_tree" size={42} colour="#94a3b8" />
      </div>
      <h2 className="mt-4 text-xl font-bold text-slate-900">Select a workflow</h2>
      <p className="mt-2 max-w-md">
        Choose a workflow from the left or create a new one to start composing multi-step automation runs.
      </p>
    </div>
  );
}

export function WorkflowAutomation() {
  const client = useQueryClient();
  const runner = useWorkflowRunner();
  const workflows = useWorkflows();
  const list = workflows.data ?? [];
  // A present selection stays (also one no longer listed); none takes the first workflow.
  const [chosen, set_chosen] = useState<Id | null>(null);
  const selected_id = chosen ?? list[0]?.id ?? null;
  const selected = list.find((w) => w.id === selected_id);

  const steps = useWorkflowSteps(selected_id);
  const runs = useWorkflowRuns(selected_id, selected_id !== null && runner.is_running(selected_id));
  const run_list = selected_id === null ? [] : (runs.data ?? []);
  const [chosen_run, set_chosen_run] = useState<Id | null>(null);
  const selected_run_id = keep_listed(run_list, chosen_run);

  const create = useCreateWorkflow(set_chosen);
  const remove = useDeleteWorkflow((id) => {
    if (selected_id !== id) return;
    // The deleted workflow leaves the list before the selection falls back to the first one.
    client.setQueryData(listWorkflowsQueryOptions().queryKey, (old) => old?.filter((w) => w.id !== id));
    set_chosen(null);
  });

  return (
    <section data-page="WorkflowAutomation" className="page flex-1 overflow-hidden bg-[#F7FAFC]">
      <div className="grid h-full grid-cols-1 xl:grid-cols-[320px_1fr]">
        <aside className="custom-scrollbar overflow-y-auto border-r border-slate-200 bg-white p-5">
          <div className="flex items-end justify-between gap-2">
            <div>
              <h1 className="text-lg font-extrabold text-slate-900">Workflow Automation</h1>
              <p className="text-sm text-slate-500">Persist reusable multi-step runs and replay them on demand.</p>
            </div>
            <Button
              variant="bare"
              onClick={() => create.mutate({})}
              className="flex items-center gap-1 rounded-lg bg-slate-800 px-3 py-2 text-xs font-bold text-white hover:bg-slate-700"
            >
              <Icon name="add" size={18} colour="white" />
              New
            </Button>
          </div>
          <div className="mt-5 flex flex-col gap-3">
            {list.length === 0 ? (
              <Card look="dashed" className="p-5 text-center text-sm text-slate-500">
                No workflows yet. Create one to start building repeatable automations.
              </Card>
            ) : (
              list.map((workflow) => (
                <WorkflowCard
                  key={workflow.id}
                  workflow={workflow}
                  selected={workflow.id === selected_id}
                  on_select={() => {
                    set_chosen(workflow.id);
                    void invalidate(client, [
                      listWorkflowStepsQueryOptions(workflow.id).queryKey,
                      listWorkflowRunsQueryOptions(workflow.id).queryKey,
                    ]);
                  }}
                  on_delete={() => remove.mutate({ workflow_id: workflow.id })}
                />
              ))
            )}
          </div>
        </aside>
        <div className="min-w-0 overflow-hidden">
          {selected ? (
            <WorkflowEditor
              workflow={selected}
              steps={steps.data ?? []}
              runs={run_list}
              runner={runner}
              selected_run_id={selected_run_id}
              on_select_run={set_chosen_run}
            />
          ) : (
            <Placeholder />
          )}
        </div>
      </div>
    </section>
  );
}
