// The editor's header bar: the language, save-state and safety pills over the tool's name, and the
// toolbar (full screen, test, publish, save).
import type { ReactNode } from 'react';
import { Badge } from '@/components/badge';
import { Button, IconButton } from '@/components/button';
import { SaveStateBadge, type SaveState } from '@/components/save_state_badge';
import type { ColourTable } from '@/components/colour_table';
import type { Tool } from '@/state/records';
import type { WriteQueue } from '@/state/write_queue';
import { safety_tone } from '../tool_logic';
import { ToolNameField } from './tool_fields';

const LOGIC_STATE_LABELS: ColourTable = {
  cases: { draft: 'Draft Logic', saving: 'Saving', error: 'Error' },
  otherwise: 'Synced',
};

export interface ToolHeaderProps {
  tool: Tool;
  queue: WriteQueue;
  saveState: SaveState;
  fullscreen: boolean;
  onFullscreen: () => void;
  runButton: ReactNode;
  onPublish: () => void;
  onSave: () => void;
}

export function ToolHeader({ tool, queue, saveState, fullscreen, onFullscreen, runButton, onPublish, onSave }: ToolHeaderProps) {
  return (
    // The toolbar moves under the name rather than squeezing it on a narrow window.
    <div className="flex shrink-0 flex-wrap items-start justify-between gap-x-4 gap-y-3 border-b border-slate-200 px-5 py-4">
      <div className="min-w-[16rem] flex-1">
        <div className="mb-2 flex flex-wrap gap-2">
          <Badge label={tool.language} tone="slate" />
          <SaveStateBadge state={saveState} labels={LOGIC_STATE_LABELS} />
          <Badge label={tool.safety_level} tone={safety_tone(tool.safety_level)} />
        </div>
        <ToolNameField queue={queue} tool={tool} />
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <IconButton icon={fullscreen ? 'fullscreen_exit' : 'fullscreen'} label="Fullscreen editor" onClick={onFullscreen} />
        {runButton}
        <Button variant="success" size="sm" icon="publish" onClick={onPublish}>
          Publish Version
        </Button>
        <Button variant="dark" size="sm" icon="save" onClick={onSave}>
          Save &amp; Sync Logic
        </Button>
        <span className="h-6 w-px bg-slate-200" />
        <IconButton icon="settings" label="Settings" />
      </div>
    </div>
  );
}
