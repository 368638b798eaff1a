// The preamble (the agent's system instructions) in the markdown editor, with a full-screen mode;
// outside it, the note and the pre-flight panel follow.
import { useState } from 'react';
import { IconButton } from '@/components/button';
import { EditorLayers, FullscreenEditor } from '@/components/code_editor';
import { Icon } from '@/components/icon';
import { FieldLabel } from '@/components/text_field';
import type { Preflight } from '../state/use_preflight';
import { PreflightPanel } from './preflight_panel';

const TITLE = 'Preamble / System Instructions';

export interface AgentPreambleProps {
  value: string;
  onChange: (text: string) => void;
  preflight: Preflight;
  status: string;
  unsaved: boolean;
}

export function AgentPreamble({ value, onChange, preflight, status, unsaved }: AgentPreambleProps) {
  const [fullscreen, setFullscreen] = useState(false);
  const layers = (
    <EditorLayers value={value} onChange={onChange} language="markdown" label="Preamble" highlightClassName="language-markdown" />
  );
  return (
    <div>
      <div className="mb-1 flex items-center justify-between">
        <FieldLabel>{TITLE}</FieldLabel>
        <IconButton
          icon={fullscreen ? 'fullscreen_exit' : 'fullscreen'}
          label="Fullscreen preamble"
          onClick={() => setFullscreen(!fullscreen)}
        />
      </div>
      <div className="code-editor-container relative h-[220px] overflow-hidden rounded-xl bg-slate-950">
        {!fullscreen && layers}
      </div>
      {fullscreen ? (
        <FullscreenEditor
          layout="inset"
          background="bg-[#111]"
          title={<span className="text-sm font-bold text-white">{TITLE}</span>}
          exitLabel="Exit full screen"
          onExit={() => setFullscreen(false)}
        >
          {layers}
        </FullscreenEditor>
      ) : (
        <>
          <p className="mt-2 flex items-center gap-1 text-xs text-slate-400">
            <Icon name="info" size={14} /> For agents, the preamble serves as their core &apos;logic&apos; and behavioral code.
          </p>
          <PreflightPanel preflight={preflight} status={status} unsaved={unsaved} />
        </>
      )}
    </div>
  );
}
