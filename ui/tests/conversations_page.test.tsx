// The page with a scripted API: a send that the program refuses takes its pending bubble away and
// says why in the banner, and the composer is free again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { Failure } from './support/fake_api';
import { renderPage } from './support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('Conversations page', () => {
  it('a refused send removes the pending message and shows the failure', async () => {
    let refuse: (f: Failure) => void = () => {};
    const { container } = renderPage('/', {
      api: {
        list_conversations: () => [],
        list_jobs: () => [],
        get_gpu_utilization: () => ({ label: 'System Load', percent: 0 }),
        send_chat_message: () => new Promise<Failure>((resolve) => (refuse = resolve)),
      },
    });
    const area = await waitFor(() => container.querySelector('textarea')!);
    fireEvent.change(area, { target: { value: 'hi' } });
    fireEvent.keyDown(area, { key: 'Enter' });
    // Shown at once, with the thinking state, while the program has not answered.
    await screen.findByText('hi');
    expect(container.querySelector('.thinking-bubble')).not.toBeNull();
    refuse(new Failure('failed to store the message: database is locked', 'operation_failed', 500));
    await screen.findByText('failed to store the message: database is locked');
    expect(container.querySelector('.user-message')).toBeNull();
    expect(container.querySelector('.thinking-bubble')).toBeNull();
    expect(container.querySelector('.empty-conversation')).not.toBeNull();
  });
});
