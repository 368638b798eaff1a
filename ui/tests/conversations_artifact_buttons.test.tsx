// The artifact buttons the recent-artifacts card and the workbench share: the prompt toggle says
// which state it is in (each place with its own wording) and hands over its artifact, and a file's
// "Open" and "Copy Path" hand over the artifact and its path.
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, within } from '@testing-library/react';
import { ArtifactCard, type ArtifactActions } from '@/routes/conversations/components/recent_artifacts_panel';
import { ArtifactWorkbenchPanel, type DeckActions } from '@/routes/conversations/components/workspace_session_deck';
import { renderWithKit } from './support/render';
import { an_artifact } from './support/records';

const artifact = an_artifact();

const card_actions = (selected: boolean): ArtifactActions => ({
  selected_ids: new Set(selected ? ['7'] : []),
  session_id: null,
  on_toggle: vi.fn(),
  on_open_session: vi.fn(),
  on_open_file: vi.fn(),
  on_copy: vi.fn(),
});

const deck_actions = (selected: boolean): DeckActions => ({
  selected_artifacts: selected ? [artifact] : [],
  on_select_tab: vi.fn(),
  on_close_tab: vi.fn(),
  on_use_work_item: vi.fn(),
  on_prefill: vi.fn(),
  on_copy: vi.fn(),
  on_toggle_artifact: vi.fn(),
  on_open_file: vi.fn(),
  on_create_work_item: vi.fn(),
});

// Each place renders the artifact and answers the callbacks its buttons should reach.
const places = {
  card: (selected: boolean) => {
    const a = card_actions(selected);
    const { container } = renderWithKit(<ArtifactCard artifact={artifact} actions={a} />);
    return { container, toggled: a.on_toggle, opened: a.on_open_file, copied: a.on_copy };
  },
  workbench: (selected: boolean) => {
    const a = deck_actions(selected);
    const { container } = renderWithKit(<ArtifactWorkbenchPanel artifact={artifact} actions={a} />);
    return { container, toggled: a.on_toggle_artifact, opened: a.on_open_file, copied: a.on_copy };
  },
};

describe('artifact buttons', () => {
  it.each([
    ['card', false, 'Use in Next Prompt'],
    ['card', true, 'Selected for Next Prompt'],
    ['workbench', false, 'Use in Next Prompt'],
    ['workbench', true, 'Selected for Prompt'],
  ] as const)('%s, selected %s: %s', (place, selected, label) => {
    const { container, toggled, opened, copied } = places[place](selected);
    const toggle = within(container).getByRole('button', { name: new RegExp(`^${label}$`) });
    expect(toggle.className.includes('bg-blue-50')).toBe(selected);
    fireEvent.click(toggle);
    expect(toggled).toHaveBeenCalledWith(artifact);
    fireEvent.click(within(container).getByRole('button', { name: /^Open$/ }));
    expect(opened).toHaveBeenCalledWith(artifact);
    fireEvent.click(within(container).getByRole('button', { name: /^Copy Path$/ }));
    expect(copied).toHaveBeenCalledWith(artifact.file_path);
  });
});
