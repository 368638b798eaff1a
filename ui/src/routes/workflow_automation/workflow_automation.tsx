// Workflows: the saved workflows on the left, the selected one's editor and runs on the right.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { callOp, type Id } from '@/state/api_client';
import { invalidate, opKey, useOpQuery } from '@/state/queries';
import type { Workflow } from '@/state/records';
import { Icon } from '@/components/icon';
import { WorkflowEditor } from './components/workflow_editor';
import { keep_listed } from './logic/workflow_logic';
import { useWorkflowRunner } from './state/use_workflow_runner';
import { Button } from '@/components/button';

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
    <div
      data-workflow-card={workflow.id}
      aria-selected={selected}
      role="option"
      onClick={on_select}
      className={`cursor-pointer rounded-xl border p-4 transition-all ${
        selected ? 'border-blue-400 bg-blue-50 shadow-sm' : 'border-slate-200 bg-white hover:border-slate-300'
      }`}
    >
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="font-bold text-slate-900">{workflow.name}</div>
          {workflow.description && <p className="line-clamp-2 text-xs text-slate-500">{workflow.description}</p>}
        </div>
        <span className="rounded-full bg-slate-100 px-2 py-0.5 text-[10px] font-bold uppercase tracking-wider text-slate-500">
          {workflow.status}
        </span>
      </div>
      <div className="mt-3 flex items-center justify-between text-[11px] text-slate-400">
        <span>{workflow.trigger_type}</span>
        <Button
          variant="bare"
          aria-label="Delete workflow"
          title="Delete workflow"
          className="hover:text-red-500"
          onClick={(e) => {
            e.stopPropagation();
            on_delete();
          }}
        >
          <Icon name="delete" size={16} />
        </Button>
      </div>
    </div>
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
  const workflows = useOpQuery('list_workflows');
  const list = workflows.data ?? [];
  // A present selection stays (also one no longer listed); none takes the first workflow.
  const [chosen, set_chosen] = useState<Id | null>(null);
  const selected_id = chosen ?? list[0]?.id ?? null;
  const selected = list.find((w) => w.id === selected_id);

  const steps = useOpQuery('list_workflow_steps', { workflow_id: selected_id ?? '' }, { enabled: selected_id !== null });
  const runs = useOpQuery(
    'list_workflow_runs',
    { workflow_id: selected_id ?? '' },
    { enabled: selected_id !== null, refetchInterval: selected_id !== null && runner.is_running(selected_id) ? 1000 : false },
  );
  const run_list = selected_id === null ? [] : (runs.data ?? []);
  const [chosen_run, set_chosen_run] = useState<Id | null>(null);
  const selected_run_id = keep_listed(run_list, chosen_run);

  const create = () => {
    callOp('create_workflow').then(
      (created) => {
        set_chosen(created.workflow_id);
        void invalidate(client, ['list_workflows']);
      },
      () => {},
    );
  };
  const remove = (id: Id) => {
    const finish = () => {
      if (selected_id === id) {
        // The deleted workflow leaves the list before the selection falls back to the first one.
        client.setQueryData<Workflow[]>(opKey('list_workflows'), (old) => old?.filter((w) => w.id !== id));
        set_chosen(null);
      }
      void invalidate(client, ['list_workflows']);
    };
    callOp('delete_workflow', { workflow_id: id }).then(finish, finish);
  };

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
              onClick={create}
              className="flex items-center gap-1 rounded-lg bg-slate-800 px-3 py-2 text-xs font-bold text-white hover:bg-slate-700"
            >
              <Icon name="add" size={18} colour="white" />
              New
            </Button>
          </div>
          <div className="mt-5 flex flex-col gap-3">
            {list.length === 0 ? (
              <div className="rounded-xl border border-dashed border-slate-300 p-5 text-center text-sm text-slate-500">
                No workflows yet. Create one to start building repeatable automations.
              </div>
            ) : (
              list.map((workflow) => (
                <WorkflowCard
                  key={workflow.id}
                  workflow={workflow}
                  selected={workflow.id === selected_id}
                  on_select={() => {
                    set_chosen(workflow.id);
                    void invalidate(client, [
                      opKey('list_workflow_steps', { workflow_id: workflow.id }),
                      opKey('list_workflow_runs', { workflow_id: workflow.id }),
                    ]);
                  }}
                  on_delete={() => remove(workflow.id)}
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
