// One step of the workflow, edited in place: each change is saved through the step's write
// queue, so fast typing never sends an older value of another field back.
import { Switch } from '@/components/switch';
import { useEffect, useState } from 'react';
import { useDraft, useWriteQueue } from '@/state/use_draft';
import type { WorkflowStep } from '@/state/records';
import { Button } from '@/components/button';
import { Card } from '@/components/card';
import { Icon } from '@/components/icon';
import { TextArea, TextField } from '@/components/text_field';
import { useDeleteWorkflowStep } from '../api/delete_workflow_step';
import { useUpdateWorkflowStep } from '../api/update_workflow_step';
import { parse_step_order } from '../logic/workflow_logic';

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
  const update = useUpdateWorkflowStep(step.workflow_id);
  const remove = useDeleteWorkflowStep(step.workflow_id);
  const queue = useWriteQueue('workflow_step:' + step.id, (patch, earlier) =>
    update.mutateAsync({ ...step_args(step), ...earlier, ...patch }),
  );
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

  return (
    <Card data-step-id={step.id} className="workflow-step p-5">
      <div className="flex flex-col gap-3 lg:flex-row lg:items-center">
        <div className="flex items-center gap-3">
          <Switch label="Enabled" checked={enabled} onChange={set_enabled} />
          <TextField
            look="sunken"
            width="w-16"
            className="font-bold"
            aria-label="Step order"
            value={order_text}
            onChange={(e) => edit_order(e.target.value)}
          />
        </div>
        <TextField
          look="sunken"
          width="min-w-0 flex-1"
          className="font-bold"
          aria-label="Step name"
          value={name}
          onChange={(e) => set_name(e.target.value)}
        />
        <Button
          variant="bare"
          aria-label="Delete step"
          title="Delete step"
          onClick={() => remove.mutate({ step_id: step.id })}
          className="order-first self-end text-slate-400 hover:text-red-500 lg:order-none lg:self-center"
        >
          <Icon name="delete" size={18} />
        </Button>
      </div>
      <TextArea
        look="sunken"
        className="mt-3 min-h-[150px]"
        aria-label="Step prompt"
        value={prompt}
        placeholder="Describe the instruction this step should run..."
        onChange={(e) => set_prompt(e.target.value)}
      />
    </Card>
  );
}
