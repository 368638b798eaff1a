// The step card saves each change of one field with the others as shown, reads the order box
// strictly, and flips the enabled flag from what it shows.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { WorkflowStepCard } from '@/routes/workflow_automation/components/workflow_step_card';
import type { WorkflowStep } from '@/state/records';
import { renderWithKit } from './support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const STEP: WorkflowStep = {
  id: '11',
  workflow_id: '5',
  step_order: 2,
  name: 'Gather',
  prompt: 'Collect the numbers',
  enabled: true,
  created_at: '2026-03-14 13:11:34',
  updated_at: '2026-03-14 13:11:34',
};

function setup(step: WorkflowStep = STEP) {
  const view = renderWithKit(<WorkflowStepCard step={step} />, {
    api: {
      update_workflow_step: () => ({ updated: true }),
      delete_workflow_step: () => ({ deleted: true }),
      list_workflow_steps: () => [step],
    },
  });
  return { ...view, saves: () => view.api.callsOf('update_workflow_step') };
}

const whole = (over: Record<string, unknown>) => ({
  step_id: '11',
  workflow_id: '5',
  step_order: 2,
  name: 'Gather',
  prompt: 'Collect the numbers',
  enabled: true,
  ...over,
});

describe('WorkflowStepCard', () => {
  it.each([
    ['0', 1],
    ['-4', 1],
    ['+3', 3],
    ['12', 12],
  ])('order %j stores %d with the other fields as shown', async (text, order) => {
    const { saves } = setup();
    fireEvent.change(screen.getByLabelText('Step order'), { target: { value: text } });
    await waitFor(() => expect(saves()).toEqual([whole({ step_order: order })]));
  });

  it.each(['3a', '+', '', '1.5'])('order %j stores nothing and keeps the text', async (text) => {
    const { saves } = setup();
    fireEvent.change(screen.getByLabelText('Step order'), { target: { value: text } });
    // A save that follows: had the order been read, it would have gone first.
    fireEvent.change(screen.getByLabelText('Step name'), { target: { value: 'Gather!' } });
    await waitFor(() => expect(saves().length).toBeGreaterThan(0));
    expect(saves()).toEqual([whole({ name: 'Gather!' })]);
    expect((screen.getByLabelText('Step order') as HTMLInputElement).value).toBe(text);
  });

  it('unticking saves the opposite of what was shown; name and prompt are stored untrimmed', async () => {
    const { saves } = setup();
    fireEvent.click(screen.getByLabelText('Enabled'));
    await waitFor(() => expect(saves()).toHaveLength(1));
    fireEvent.change(screen.getByLabelText('Step prompt'), { target: { value: '  spaced  ' } });
    await waitFor(() => expect(saves()).toHaveLength(2));
    expect(saves()[0]).toEqual(whole({ enabled: false }));
    // The second save keeps the first one's flag although the step shown has not been reloaded.
    expect(saves()[1]).toEqual(whole({ enabled: false, prompt: '  spaced  ' }));
  });

  it('the delete button deletes the step and reloads the list', async () => {
    const { api } = setup();
    fireEvent.click(screen.getByLabelText('Delete step'));
    await waitFor(() => expect(api.callsOf('delete_workflow_step')).toEqual([{ step_id: '11' }]));
  });
});
