// One step of the workflow, edited in place: each change is saved through the step's write
// queue, so fast typing never sends an older value of another field back.
import { useEffect, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { callOp } from '@/state/api_client';
import { invalidate } from '@/state/queries';
import { apiErrorsOf } from '@/state/query_client';
import { useDraft, useWriteQueue } from '@/state/use_draft';
import type { WorkflowStep } from '@/state/records';
import { Icon } from '@/components/icon';
import { parse_step_order } from '../logic/workflow_logic';
import { Button } from '@/components/button';

function step_args(step: WorkflowStep) {
  return {
    step_id: step.id,
    workflow_id: step.workflow_id,
    step_order: step.step_order,
    name: step.name,
    prompt: step.prompt,
    enabled: step.enabled,
  };
}

export function WorkflowStepCard({ step }: { step: WorkflowStep }) {
  const client = useQueryClient();
  const queue = useWriteQueue('workflow_step:' + step.id, async (patch, earlier) => {
    try {
      await callOp('update_workflow_step', { ...step_args(step), ...earlier, ...patch });
    } finally {
      await invalidate(client, ['list_workflow_steps']);
    }
  });
  const [enabled, set_enabled] = useDraft(queue, 'enabled', step.enabled);
  const [name, set_name] = useDraft(queue, 'name', step.name);
  const [prompt, set_prompt] = useDraft(queue, 'prompt', step.prompt);

  // The order box keeps what was typed (also text that does not read) until a stored order arrives.
  const [order_text, set_order_text] = useState(String(step.step_order));
  useEffect(() => {
    if (!queue.busy('step_order')) set_order_text(String(step.step_order));
  }, [step.step_order, queue]);
  const edit_order = (text: string) => {
    set_order_text(text);
    const order = parse_step_order(text);
    if (order !== null) queue.set('step_order', order);
  };

  const remove = () => {
    void callOp('delete_workflow_step', { step_id: step.id })
      .catch((error: unknown) => apiErrorsOf(client).report(error, 'delete_workflow_step'))
      .finally(() => invalidate(client, ['list_workflow_steps']));
  };

  return (
    <div data-step-id={step.id} className="workflow-step rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
      <div className="flex flex-col gap-3 lg:flex-row lg:items-center">
        <div className="flex items-center gap-3">
          <input
            type="checkbox"
            aria-label="Enabled"
            checked={enabled}
            onChange={() => set_enabled(!enabled)}
            className="h-4 w-4"
          />
          <input
            aria-label="Step order"
            value={order_text}
            onChange={(e) => edit_order(e.target.value)}
            className="w-16 rounded-lg border border-slate-200 bg-slate-50 px-2 py-1.5 text-sm font-bold text-slate-600"
          />
        </div>
        <input
          aria-label="Step name"
          value={name}
          onChange={(e) => set_name(e.target.value)}
          className="min-w-0 flex-1 rounded-lg border border-slate-200 bg-slate-50 px-3 py-2 text-sm font-bold text-slate-900"
        />
        <Button
          variant="bare"
          aria-label="Delete step"
          title="Delete step"
          onClick={remove}
          className="order-first self-end text-slate-400 hover:text-red-500 lg:order-none lg:self-center"
        >
          <Icon name="delete" size={18} />
        </Button>
      </div>
      <textarea
        aria-label="Step prompt"
        value={prompt}
        placeholder="Describe the instruction this step should run..."
        onChange={(e) => set_prompt(e.target.value)}
        className="mt-3 min-h-[150px] w-full rounded-xl border border-slate-200 bg-slate-50 p-3 text-sm text-slate-700 focus:border-blue-400 focus:outline-none focus:ring-2 focus:ring-blue-100"
      />
    </div>
  );
}
