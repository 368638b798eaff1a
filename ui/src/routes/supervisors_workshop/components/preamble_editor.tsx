// The supervisor's instructions: a card with a character and line counter, and the full-screen
// editor over the same draft.
import { Caption } from '@/components/caption';
import { useState } from 'react';
import { IconButton } from '@/components/button';
import { Card } from '@/components/card';
import { FullscreenEditor } from '@/components/code_editor';
import { Icon } from '@/components/icon';
import { TextArea } from '@/components/text_field';
import { count_lines } from '@/components/highlight';
import { count_characters } from '@/components/workshop/workshop_text';

const PLACEHOLDER = 'Define the core identity, reasoning loop, and behavioural rules for this supervisor...';

export function preamble_counter(text: string): string {
  return `${count_characters(text)} chars · ${count_lines(text)} lines`;
}

export function PreambleEditor({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  const [fullscreen, setFullscreen] = useState(false);
  const counter = preamble_counter(value);
  // The card and the full-screen view edit the same draft.
  const text = (label: string, look: string) => (
    <TextArea
      look="bare"
      aria-label={label}
      spellCheck={false}
      value={value}
      placeholder={PLACEHOLDER}
      onChange={(e) => onChange(e.target.value)}
      className={`font-mono text-sm leading-relaxed ${look}`}
    />
  );
  return (
    <>
      <Card className="overflow-hidden">
        <div className="flex items-center justify-between border-b border-slate-200 bg-slate-50 px-5 py-3 text-brand-blue">
          <div className="flex items-center gap-2">
            <Icon name="description" size={16} />
            <Caption as="span" tone="inherit">
              Base Instructions (Preamble)
            </Caption>
          </div>
          <div className="flex items-center gap-3">
            <span className="font-mono text-[10px] text-slate-400">{counter}</span>
            <IconButton icon="fullscreen" label="Fullscreen" className="text-slate-400" onClick={() => setFullscreen(true)} />
          </div>
        </div>
        {text('Preamble', 'min-h-[320px] resize-y p-6 text-slate-800 placeholder:text-slate-300')}
      </Card>
      {fullscreen && (
        <FullscreenEditor
          title={
            <Caption as="span" tone="white">
              Base Instructions — Preamble
            </Caption>
          }
          actions={<span className="mr-1 font-mono text-[10px] text-white/40">{counter}</span>}
          exitLabel="Exit Fullscreen"
          exitText
          onExit={() => setFullscreen(false)}
        >
          {text('Preamble (full screen)', 'h-full resize-none p-8 text-slate-200 placeholder:text-slate-600')}
        </FullscreenEditor>
      )}
    </>
  );
}
