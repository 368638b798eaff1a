// The tools workshop against a fake API: field saves carry only their field, the code is saved
// through the same queue after them, a success text shows only after its operation succeeded, a
// rollback puts the restored code in the editor, and picking the open tool again asks before it
// drops a draft.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import type { Tool } from '@/state/records';
import { deferred, FakeApi, Failure } from '../support/fake_api';
import { codeText, typeCode } from '../support/code_editor';
import { renderPage } from '../support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const stored: Tool = {
  id: '7',
  name: 'echo',
  description: 'says it back',
  code: 'print(1)',
  language: 'python',
  script_path: null,
  required_intent: null,
  safety_level: 'standard',
  version: '1.0.0',
};

function api(extra: ConstructorParameters<typeof FakeApi>[0] = {}) {
  return new FakeApi({
    list_tools: () => [stored],
    list_versions: () => [
      { id: '100', version_tag: 'snapshot-20260101000000', changelog: 'Version snapshot', created_at: '2026-01-01 00:00:00' },
    ],
    get_version_content: () => ({ version_tag: 'snapshot-20260101000000', content: 'print("old")' }),
    list_tool_test_cases: () => [],
    list_jobs: () => [],
    update_tool: () => ({}),
    ...extra,
  });
}

const code = () => screen.getByLabelText('Tool code');
const status = () => screen.getByTestId('tool-status').textContent;

describe('tools workshop', () => {
  it('saves each edited field alone, with its latest value and its blanks', async () => {
    const fake = api();
    renderPage('/tools', { api: fake });
    const name = await screen.findByLabelText('Tool Name');
    fireEvent.change(name, { target: { value: 'echo2' } });
    fireEvent.change(screen.getByLabelText('Description'), { target: { value: '  indented' } });
    await waitFor(() => {
      const patches = fake.callsOf('update_tool').map((c) => c.fields as Record<string, unknown>);
      const merged = Object.assign({}, ...patches);
      expect(merged).toEqual({ name: 'echo2', description: '  indented' });
    });
    for (const call of fake.callsOf('update_tool')) expect(call.fields).not.toHaveProperty('code');
  });

  it.each([
    ['Save & Sync Logic', { update_tool: () => ({}) }, 'Tool logic saved.'],
    [
      'Save & Sync Logic',
      { update_tool: () => new Failure('disk full', 'operation_failed', 500) },
      'Failed to save tool logic: disk full',
    ],
    ['Publish Version', { publish_tool_snapshot: () => ({ version_tag: 'snapshot-1' }) }, 'Snapshot published and logic synced.'],
    [
      'Publish Version',
      { publish_tool_snapshot: () => new Failure('Tool not found', 'operation_failed', 500) },
      'Failed to publish snapshot: Tool not found',
    ],
  ] as const)('%s shows %#', async (button, handlers, text) => {
    renderPage('/tools', { api: api(handlers) });
    typeCode(await screen.findByLabelText('Tool code'), 'print(2)');
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(status()).toBe(text));
  });

  it('stores the code after a field save on its way, never beside it', async () => {
    const held = deferred<void>();
    const fake = api({
      update_tool: async () => {
        await held.promise;
        return {};
      },
    });
    renderPage('/tools', { api: fake });
    fireEvent.change(await screen.findByLabelText('Tool Name'), { target: { value: 'echo2' } });
    typeCode(code(), 'print(2)');
    fireEvent.click(screen.getByRole('button', { name: 'Save & Sync Logic' }));
    await waitFor(() => expect(status()).toBe('Saving tool logic...'));
    expect(fake.callsOf('update_tool').map((c) => c.fields)).toEqual([{ name: 'echo2' }]);
    held.resolve();
    await waitFor(() => expect(status()).toBe('Tool logic saved.'));
    expect(fake.callsOf('update_tool').map((c) => c.fields)).toEqual([{ name: 'echo2' }, { code: 'print(2)' }]);
  });

  it('shows the restored code in the editor after a rollback', async () => {
    const fake = api({ restore_version: () => ({ version_tag: 'snapshot-20260101000000', content: 'print("old")' }) });
    renderPage('/tools', { api: fake });
    typeCode(await screen.findByLabelText('Tool code'), 'print("new draft")');
    fireEvent.click(await screen.findByText('snapshot-20260101000000'));
    fireEvent.click(await screen.findByRole('button', { name: 'Rollback to Snapshot' }));
    await waitFor(() => expect(codeText(code())).toBe('print("old")'));
    expect(fake.callsOf('restore_version')).toEqual([{ entity_type: 'tool', entity_id: '7', version_id: '100' }]);
  });

  it('asks before a click on the open tool drops a draft', async () => {
    renderPage('/tools', { api: api() });
    typeCode(await screen.findByLabelText('Tool code'), 'print("draft")');
    const card = () => document.querySelector('[data-tool-id="7"]') as HTMLElement;
    fireEvent.click(card());
    fireEvent.click(await screen.findByRole('button', { name: 'Keep editing' }));
    expect(codeText(code())).toBe('print("draft")');
    fireEvent.click(card());
    fireEvent.click(await screen.findByRole('button', { name: 'Discard' }));
    expect(codeText(code())).toBe('print(1)');
    // Without a draft the click reloads at once.
    fireEvent.click(card());
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
