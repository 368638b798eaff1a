// The supervisor's instructions: a card with a character and line counter, and a full-screen
// overlay over the same draft.
import { useState } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from '@/components/icon';
import { count_lines } from '@/components/highlight';
import { count_characters } from '@/components/workshop/workshop_text';

const PLACEHOLDER = 'Define the core identity, reasoning loop, and behavioural rules for this supervisor...';

export function preamble_counter(text: string): string {
  return `${count_characters(text)} chars · ${count_lines(text)} lines`;
}

export function PreambleEditor({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  const [fullscreen, setFullscreen] = useState(false);
  const counter = preamble_counter(value);
  return (
    <>
      <div className="overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-soft">
        <div className="flex items-center justify-between border-b border-slate-200 bg-slate-50 px-5 py-3 text-brand-blue">
          <div className="flex items-center gap-2">
            <Icon name="description" size={16} />
            <span className="text-[10px] font-black uppercase tracking-widest">Base Instructions (Preamble)</span>
          </div>
          <div className="flex items-center gap-3">
            <span className="font-mono text-[10px] text-slate-400">{counter}</span>
            <button
              type="button"
              title="Fullscreen"
              aria-label="Fullscreen"
              onClick={() => setFullscreen(true)}
              className="rounded p-1.5 text-slate-400 hover:bg-slate-100 hover:text-slate-600"
            >
              <Icon name="fullscreen" size={18} />
            </button>
          </div>
        </div>
        <textarea
          aria-label="Preamble"
          spellCheck={false}
          value={value}
          placeholder={PLACEHOLDER}
          onChange={(e) => onChange(e.target.value)}
          className="min-h-[320px] w-full resize-y bg-white p-6 font-mono text-sm leading-relaxed text-slate-800 outline-none placeholder:text-slate-300"
        />
      </div>
      {fullscreen &&
        createPortal(
          <div className="fixed inset-0 z-50 flex flex-col bg-slate-950 animate-fade-in">
            <div className="flex items-center justify-between border-b border-white/10 px-6 py-4">
              <span className="text-[10px] font-black uppercase tracking-widest text-white/60">Base Instructions — Preamble</span>
              <div className="flex items-center gap-3">
                <span className="font-mono text-[10px] text-white/40">{counter}</span>
                <button
                  type="button"
                  onClick={() => setFullscreen(false)}
                  className="flex items-center gap-1.5 rounded bg-white/10 px-3 py-1.5 text-xs font-bold text-white hover:bg-white/20"
                >
                  <Icon name="fullscreen_exit" size={16} />
                  Exit Fullscreen
                </button>
              </div>
            </div>
            <textarea
              aria-label="Preamble (full screen)"
              spellCheck={false}
              value={value}
              placeholder={PLACEHOLDER}
              onChange={(e) => onChange(e.target.value)}
              className="min-h-0 flex-1 resize-none bg-transparent p-8 font-mono text-sm leading-relaxed text-slate-200 outline-none placeholder:text-slate-600"
            />
          </div>,
          document.body,
        )}
    </>
  );
}
