// The page with a scripted API: a send that the program refuses takes its pending bubble away and
// says why in the banner, and the composer is free again; a failed upload or job list reaches
// the banner instead of passing for "no file" or "no jobs".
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

  const base = {
    list_conversations: () => [],
    get_gpu_utilization: () => ({ label: 'System Load', percent: 0 }),
  };

  it.each<[string, Record<string, (args: never) => unknown>, string, string[]]>([
    [
      'an upload the program refuses is named in the banner and the message goes without it',
      {
        list_jobs: () => [],
        upload_attachment: (args: { filename: string }) =>
          args.filename === 'big.bin'
            ? new Failure('request body too large', 'too_large', 413)
            : { filename: args.filename, file_path: `kelvarin_files/${args.filename}`, size: 1 },
      },
      'big.bin: That is too large for the program to take.',
      ['notes.txt'],
    ],
    [
      'a job list that cannot be read is told, not taken for "no jobs"',
      {
        list_jobs: (args: { kind: string }) =>
          args.kind === 'send_chat_message' ? new Failure('database is locked', 'internal', 500) : [],
      },
      'database is locked',
      ['notes.txt', 'big.bin'],
    ],
  ])('%s', async (_name, api_answers, shown, sent_files) => {
    const { container, api } = renderPage('/', {
      api: {
        ...base,
        upload_attachment: (args: { filename: string }) => ({
          filename: args.filename,
          file_path: `kelvarin_files/${args.filename}`,
          size: 1,
        }),
        send_chat_message: () => ({ job_id: '77', conversation_id: '5', user_message_id: '6' }),
        get_job_status: () => ({
          id: '77',
          kind: 'send_chat_message',
          key: 'conversation:5',
          state: 'running',
          phase: '',
          info: {},
          result: null,
          error: null,
        }),
        ...api_answers,
      } as never,
    });
    const area = await waitFor(() => container.querySelector('textarea')!);
    const input = container.querySelector<HTMLInputElement>('input[type=file]')!;
    fireEvent.change(input, { target: { files: [new File(['x'], 'notes.txt'), new File(['y'], 'big.bin')] } });
    fireEvent.change(area, { target: { value: 'files' } });
    fireEvent.keyDown(area, { key: 'Enter' });
    await waitFor(() => expect(api.callsOf('send_chat_message')).toHaveLength(1));
    const sent = (api.callsOf('send_chat_message')[0] as { attachments: { filename: string }[] }).attachments;
    expect(sent.map((a) => a.filename)).toEqual(sent_files);
    await waitFor(() =>
      expect(screen.getAllByRole('alert').map((a) => a.textContent)).toContainEqual(expect.stringContaining(shown)),
    );
  });
});
