// The selected workflow: its fields (saved as typed, through the record's write queue), the run
// controls and status line, its steps, and the run view.
import { Caption } from '@/components/caption';
import { blank_name_problem } from '@/components/workshop/workshop_text';
import { useDraft, useWriteQueue } from '@/state/use_draft';
import type { Id, Workflow, WorkflowRun, WorkflowStep } from '@/state/records';
import { Card } from '@/components/card';
import { Icon } from '@/components/icon';
import { SelectField, TextArea, TextField } from '@/components/text_field';
import { useAddWorkflowStep } from '../api/add_workflow_step';
import { useUpdateWorkflow } from '../api/update_workflow';
import { status_line_is_failure } from '../logic/workflow_logic';
import type { WorkflowRunner } from '../state/use_workflow_runner';
import { WorkflowStepCard } from './workflow_step_card';
import { WorkflowMetricRow, WorkflowRunView } from './workflow_run_view';
import { Button } from '@/components/button';

const TRIGGERS = [
  ['manual', 'Manual Trigger'],
  ['scheduled', 'Scheduled Trigger'],
  ['event', 'Event Trigger'],
] as const;
const STATUSES = [
  ['draft', 'Draft'],
  ['active', 'Active'],
  ['paused', 'Paused'],
] as const;

function workflow_args(workflow: Workflow) {
  const { id, name, description, trigger_type, trigger_config, status } = workflow;
  return { workflow_id: id, name, description, trigger_type, trigger_config, status };
}

export interface WorkflowEditorProps {
  workflow: Workflow;
  steps: readonly WorkflowStep[];
  runs: readonly WorkflowRun[];
  runner: WorkflowRunner;
  selected_run_id: Id | null;
  on_select_run: (id: Id) => void;
}

export function WorkflowEditor({ workflow, steps, runs, runner, selected_run_id, on_select_run }: WorkflowEditorProps) {
  const update = useUpdateWorkflow();
  const queue = useWriteQueue('workflow:' + workflow.id, (patch, earlier) =>
    update.mutateAsync({ ...workflow_args(workflow), ...earlier, ...patch }),
  );
  const [name, set_name] = useDraft(queue, 'name', workflow.name, undefined, (text) => text.trim() === '');
  const name_problem = blank_name_problem(name, 'workflow');
  // A description of blanks only is no description.
  const [description, set_description] = useDraft<string>(queue, 'description', workflow.description ?? '', (text) =>
    text.trim() === '' ? null : text,
  );
  const [trigger_type, set_trigger_type] = useDraft(queue, 'trigger_type', workflow.trigger_type);
  const [status, set_status] = useDraft(queue, 'status', workflow.status);

  const add_step = useAddWorkflowStep(workflow.id);
  const message = runner.status_message(workflow.id);
  const running = runner.is_running(workflow.id);
  const run_label = running ? 'Running...' : runs.length === 0 ? 'Run Workflow' : 'Run Again';

  return (
    <div data-workflow-id={workflow.id} className="workflow-editor custom-scrollbar h-full overflow-y-auto p-6">
      <Card className="p-6">
        <div className="grid grid-cols-1 gap-6 lg:grid-cols-[1fr_260px] lg:items-start">
          <div>
            <TextField
              look="bare"
              aria-label="Workflow name"
              dir="auto"
              value={name}
              invalid={name_problem !== null}
              onChange={(e) => set_name(e.target.value)}
              className="text-3xl font-extrabold text-slate-900"
            />
            {name_problem && (
              <p role="alert" className="mt-1 text-xs font-medium text-red-600">
                {name_problem}
              </p>
            )}
            <TextArea
              look="sunken"
              aria-label="Workflow description"
              value={description}
              placeholder="Describe what this workflow should achieve..."
              onChange={(e) => set_description(e.target.value)}
              className="mt-3 min-h-[80px]"
            />
          </div>
          <div className="flex flex-col gap-2">
            <SelectField
              look="sunken"
              className="font-semibold"
              aria-label="Trigger"
              value={trigger_type}
              onChange={(e) => set_trigger_type(e.target.value)}
            >
              {TRIGGERS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </SelectField>
            <SelectField
              look="sunken"
              className="font-semibold"
              aria-label="Status"
              value={status}
              onChange={(e) => set_status(e.target.value)}
            >
              {STATUSES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </SelectField>
            <Button
              variant="bare"
              disabled={running}
              onClick={() => runner.start(workflow.id, on_select_run)}
              className="flex items-center justify-center gap-2 rounded-xl bg-blue-600 px-4 py-2.5 text-sm font-bold text-white shadow-sm hover:bg-blue-700 disabled:cursor-not-allowed disabled:bg-slate-100 disabled:text-slate-400 disabled:shadow-none"
            >
              <Icon name="play_arrow" size={18} />
              {run_label}
            </Button>
            {runner.can_stop(workflow.id) && (
              <Button
                variant="bare"
                onClick={() => runner.stop(workflow.id)}
                className="flex items-center justify-center gap-2 rounded-xl border border-red-200 bg-white px-4 py-2.5 text-sm font-bold text-red-600 hover:bg-red-50"
              >
                <Icon name="stop" size={18} />
                Stop Run
              </Button>
            )}
            <Button
              variant="bare"
              onClick={() => add_step.mutate({ workflow_id: workflow.id })}
              className="flex items-center justify-center gap-2 rounded-xl bg-slate-900 px-4 py-2.5 text-sm font-bold text-white hover:bg-slate-800"
            >
              <Icon name="add" size={18} />
              Add Step
            </Button>
          </div>
        </div>
        <div className="mt-6">
          <WorkflowMetricRow workflow={workflow} steps={steps} runs={runs} />
        </div>
        {message !== '' && (
          <Card
            role="status"
            data-failure={status_line_is_failure(message)}
            look={status_line_is_failure(message) ? 'danger' : 'info'}
            small
            className={`mt-4 px-4 py-3 text-sm font-medium ${status_line_is_failure(message) ? 'text-red-700' : 'text-blue-700'}`}
          >
            {message}
          </Card>
        )}
      </Card>
      <div className="mt-6 grid grid-cols-1 gap-6 2xl:grid-cols-[1fr_400px]">
        <div>
          <Caption as="h3" look="heading" size="md" tone="muted" className="mb-3">
            Workflow Steps
          </Caption>
          {steps.length === 0 ? (
            <Card look="dashed" className="p-6 text-center text-sm text-slate-500">
              No steps yet. Add a step and describe the prompt or action it should run.
            </Card>
          ) : (
            <div className="flex flex-col gap-4">
              {steps.map((step) => (
                <WorkflowStepCard key={step.id} step={step} />
              ))}
            </div>
          )}
        </div>
        <div>
          <Caption as="h3" look="heading" size="md" tone="muted" className="mb-3">
            Recent Runs
          </Caption>
          <WorkflowRunView runs={runs} selected_run_id={selected_run_id} on_select_run={on_select_run} />
        </div>
      </div>
    </div>
  );
}
