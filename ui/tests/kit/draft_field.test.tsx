// Draft fields over a record's write queue: typing shows every character at once whatever the
// saves do, and a stored value only replaces the draft when no edit of that field is on its way.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { DraftField } from '@/components/draft_field';
import { useWriteQueue, useWriteState } from '@/state/use_draft';
import type { Patch } from '@/state/write_queue';
import { deferred } from '../support/fake_api';
import { renderWithKit } from '../support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

interface Tool {
  id: string;
  name: string;
  description: string | null;
}

/** A page holding one stored record; saves are answered by the test. */
function setup(initial: Tool) {
  const saves: Array<{ patch: Patch; answer: ReturnType<typeof deferred<void>> }> = [];
  let setStored!: (tool: Tool) => void;
  function Page() {
    const [stored, set] = useState(initial);
    setStored = set;
    const queue = useWriteQueue(`tool:${stored.id}`, (patch) => {
      const answer = deferred<void>();
      saves.push({ patch, answer });
      return answer.promise;
    });
    const state = useWriteState(queue);
    return (
      <>
        <DraftField key={`n${stored.id}`} queue={queue} field="name" stored={stored.name} aria-label="Name" />
        <DraftField
          key={`d${stored.id}`}
          queue={queue}
          field="description"
          stored={stored.description}
          emptyAs={null}
          multiline
          aria-label="Description"
        />
        <p data-testid="state">{state}</p>
      </>
    );
  }
  const view = renderWithKit(<Page />);
  const answer = async (i: number, ok = true) => {
    await act(async () => {
      if (ok) saves[i].answer.resolve();
      else saves[i].answer.reject(new Error('database is locked'));
    });
  };
  return { view, saves, answer, store: (tool: Tool) => act(() => setStored(tool)) };
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (name: string, text: string) => {
  for (let i = 1; i <= text.length; i++) fireEvent.change(field(name), { target: { value: text.slice(0, i) } });
};

describe('DraftField', () => {
  it('shows every character typed while saves are slow, and stores the latest text last', async () => {
    const { saves, answer } = setup({ id: '1', name: '', description: null });
    type('Name', 'fetch');
    expect(field('Name').value).toBe('fetch');
    expect(saves.map((s) => s.patch)).toEqual([{ name: 'f' }]);
    await answer(0);
    expect(saves.map((s) => s.patch)).toEqual([{ name: 'f' }, { name: 'fetch' }]);
    await answer(1);
    expect(screen.getByTestId('state').textContent).toBe('synced');
  });

  it('keeps the draft when an older stored value arrives during a save, and takes a newer one after', async () => {
    const { saves, answer, store } = setup({ id: '1', name: 'a', description: null });
    type('Name', 'ab');
    store({ id: '1', name: 'a', description: 'other' });
    expect(field('Name').value).toBe('ab');
    expect((field('Description') as unknown as HTMLTextAreaElement).value).toBe('other');
    await answer(0);
    expect(field('Name').value).toBe('ab');
    store({ id: '1', name: 'renamed elsewhere', description: 'other' });
    expect(field('Name').value).toBe('renamed elsewhere');
    expect(saves).toHaveLength(1);
  });

  it('saves only the field it edits, and an emptied optional field as none', async () => {
    const { saves, answer } = setup({ id: '1', name: 'n', description: 'd' });
    fireEvent.change(field('Description'), { target: { value: '' } });
    await answer(0);
    expect(saves.map((s) => s.patch)).toEqual([{ description: null }]);
  });

  it('reports a failed save in the banner and says "error"', async () => {
    const { answer } = setup({ id: '1', name: 'n', description: null });
    type('Name', 'x');
    await answer(0, false);
    expect(screen.getByRole('alert').textContent).toContain('database is locked');
    expect(screen.getByTestId('state').textContent).toBe('error');
    expect(field('Name').value).toBe('x');
  });

  it('starts from the stored values of another record', async () => {
    const { store } = setup({ id: '1', name: 'first', description: null });
    type('Name', 'firstX');
    store({ id: '2', name: 'second', description: 'd2' });
    expect(field('Name').value).toBe('second');
  });
});
