// The agents workshop against a fake API: a save writes only the edited fields, success texts show
// only after success, a failed save keeps its edits for the next, and a stored model missing from
// the model list stays the selected option.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import type { AgentInfo } from '@/state/records';
import { FakeApi, Failure } from '../support/fake_api';
import { typeCode } from '../support/code_editor';
import { renderPage } from '../support/render';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const stored: AgentInfo = {
  id: '5',
  name: 'Writer',
  description: 'writes',
  tools: ['search'],
  instructions: 'Be brief.',
  model: 'gone:1b',
  domain: 'core',
  version: '1.0.0',
  code: '',
  source_files: [],
};

function api(extra: ConstructorParameters<typeof FakeApi>[0] = {}) {
  return new FakeApi({
    list_agents: () => [stored],
    list_tools: () => [
      {
        id: '1',
        name: 'search',
        description: '',
        code: '',
        language: 'python',
        script_path: null,
        required_intent: null,
        safety_level: 'standard',
        version: '1.0.0',
      },
    ],
    list_ollama_models: () => ({ models: ['llama3:latest'], error: null }),
    list_versions: () => [],
    update_agent: () => ({}),
    remove_agent_tool: () => ({}),
    ...extra,
  });
}

const status = () => screen.getByTestId('agent-status').textContent;

describe('agents workshop', () => {
  it('keeps a stored model that the server does not list as the selected option', async () => {
    renderPage('/agents', { api: api() });
    const select = (await screen.findByLabelText('Model Assignment')) as HTMLSelectElement;
    await waitFor(() => expect(select.selectedOptions[0].textContent).toBe('gone:1b (not installed)'));
    expect(select.value).toBe('gone:1b');
  });

  it('saves only the fields that were edited', async () => {
    const fake = api();
    renderPage('/agents', { api: fake });
    fireEvent.change(await screen.findByLabelText('Name'), { target: { value: 'Editor' } });
    typeCode(screen.getByLabelText('Preamble'), '  Be brief.');
    fireEvent.click(screen.getByRole('button', { name: 'Save & Deploy Preamble' }));
    await waitFor(() => expect(status()).toBe('Agent configuration saved.'));
    expect(fake.callsOf('update_agent')).toEqual([{ agent_id: '5', fields: { name: 'Editor', instructions: '  Be brief.' } }]);
  });

  it.each([
    [
      'Save & Deploy Preamble',
      { update_agent: () => new Failure('database is locked', 'operation_failed', 500) },
      'Failed to save agent configuration: database is locked',
    ],
    ['Remove search', { remove_agent_tool: () => ({}) }, 'Tool assignment removed.'],
    [
      'Remove search',
      { remove_agent_tool: () => new Failure('database is locked', 'operation_failed', 500) },
      'Failed to remove the tool: database is locked',
    ],
    [
      'Publish to Marketplace',
      { publish_agent_snapshot: () => new Failure('Agent not found', 'operation_failed', 500) },
      'Failed to publish the snapshot: Agent not found',
    ],
    ['Publish to Marketplace', { publish_agent_snapshot: () => ({ version_tag: 'snapshot-1' }) }, 'Snapshot published.'],
  ] as const)('%s reports %#', async (button, handlers, text) => {
    renderPage('/agents', { api: api(handlers) });
    // An edit, so that the save has a field to store.
    fireEvent.change(await screen.findByLabelText('Description'), { target: { value: 'edited' } });
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(status()).toBe(text));
  });

  it('says nothing and removes nothing when no tool has the chip name any longer', async () => {
    const fake = api({ list_tools: () => [] });
    renderPage('/agents', { api: fake });
    const before = await waitFor(() => {
      const text = status();
      expect(text).toBeTruthy();
      return text;
    });
    const agent_reads = fake.callsOf('list_agents').length;
    fireEvent.click(await screen.findByRole('button', { name: 'Remove search' }));
    // The action has ended once it reloads the agents.
    await waitFor(() => expect(fake.callsOf('list_agents').length).toBeGreaterThan(agent_reads));
    expect(fake.callsOf('remove_agent_tool')).toEqual([]);
    expect(status()).toBe(before);
  });

  it('still writes the agent when Save is pressed with nothing edited', async () => {
    const fake = api();
    renderPage('/agents', { api: fake });
    fireEvent.click(await screen.findByRole('button', { name: 'Save & Deploy Preamble' }));
    await waitFor(() => expect(status()).toBe('Agent configuration saved.'));
    expect(fake.callsOf('update_agent')).toEqual([{ agent_id: '5', fields: {} }]);
  });

  it('keeps the edits of a failed save and stores them with the next one', async () => {
    let answers = 0;
    const fake = api({
      update_agent: () => (answers++ === 0 ? new Failure('database is locked', 'operation_failed', 500) : {}),
    });
    renderPage('/agents', { api: fake });
    fireEvent.change(await screen.findByLabelText('Name'), { target: { value: 'Editor' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save & Deploy Preamble' }));
    await waitFor(() => expect(status()).toBe('Failed to save agent configuration: database is locked'));
    expect(document.querySelector('[data-save-state]')?.getAttribute('data-save-state')).toBe('error');
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Editor');
    fireEvent.change(screen.getByLabelText('Domain'), { target: { value: 'web' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save & Deploy Preamble' }));
    await waitFor(() => expect(status()).toBe('Agent configuration saved.'));
    expect(fake.callsOf('update_agent').map((c) => c.fields)).toEqual([{ name: 'Editor' }, { name: 'Editor', domain: 'web' }]);
  });
});
