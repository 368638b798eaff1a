// The tool's draft code: in the card, or over the whole window with its own "Run Test" and the
// run's output, so that a run started there shows its result there.
import { scroll_box } from '@/components/scroll_box';
import { Caption } from '@/components/caption';
import type { ReactNode } from 'react';
import { EditorLayers, FullscreenEditor } from '@/components/code_editor';
import { Icon } from '@/components/icon';
import type { Tool } from '@/state/records';

export interface ToolCodeProps {
  tool: Tool;
  code: string;
  onCode: (code: string) => void;
  fullscreen: boolean;
  onExit: () => void;
  runButton: ReactNode;
  output: string;
  status: string;
}

export function ToolCode({ tool, code, onCode, fullscreen, onExit, runButton, output, status }: ToolCodeProps) {
  const layers = (
    <EditorLayers
      value={code}
      onChange={onCode}
      language={tool.language}
      label="Tool code"
      highlightClassName={`language-${tool.language}`}
    />
  );
  return (
    <>
      <div className="code-editor-container relative h-[320px] shrink-0 overflow-hidden">
        <div className="relative h-full w-full bg-slate-950">{!fullscreen && layers}</div>
      </div>
      {fullscreen && (
        <FullscreenEditor
          layout="inset"
          background="bg-[#1e1e1e]"
          frameClassName="bg-black/20"
          testId="tool-code-fullscreen"
          title={
            <span className="flex items-center gap-2 font-mono text-sm text-white">
              <Icon name="code" size={18} /> {tool.name}.{tool.language}
            </span>
          }
          actions={runButton}
          exitLabel="Exit full screen"
          onExit={onExit}
          footer={
            <div className="mt-3 shrink-0 rounded-xl border border-white/10 bg-black/30 p-3">
              <div className="mb-1 flex items-center justify-between gap-3 text-xs">
                <Caption as="span" look="heading">
                  Test Output
                </Caption>
                <span className="text-slate-400">{status}</span>
              </div>
              <pre
                {...scroll_box('Full-screen test output')}
                data-testid="fullscreen-test-output"
                className="custom-scrollbar max-h-40 overflow-y-auto whitespace-pre-wrap font-mono text-[11px] text-slate-100"
              >
                {output}
              </pre>
            </div>
          }
        >
          {layers}
        </FullscreenEditor>
      )}
    </>
  );
}
