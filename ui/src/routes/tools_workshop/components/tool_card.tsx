// One tool of the library.
import { Button } from '@/components/button';
import { Icon } from '@/components/icon';
import type { Tool } from '@/state/records';

export function ToolCard({ tool, selected, onSelect }: { tool: Tool; selected: boolean; onSelect: () => void }) {
  return (
    <Button
      variant="bare"
      data-tool-id={tool.id}
      aria-pressed={selected}
      onClick={onSelect}
      className={`w-full cursor-pointer rounded-xl border-2 bg-white p-3 text-left ${selected ? 'border-brand-blue shadow-md' : 'border-slate-200 hover:border-slate-300'}`}
    >
      <div className="flex items-center gap-2">
        <span className="flex h-7 w-7 items-center justify-center rounded-md bg-blue-50 text-brand-blue">
          <Icon name="build" size={16} />
        </span>
        <span dir="auto" className="flex-1 truncate text-sm font-bold text-slate-800">
          {tool.name}
        </span>
        <span className="h-2 w-2 rounded-full bg-emerald-500" />
      </div>
      <p className="mt-1 truncate text-xs text-slate-500">{tool.description}</p>
      <div className="mt-2 flex items-center gap-2 text-[10px] text-slate-400">
        <span className="rounded bg-slate-100 px-1.5 py-0.5 font-mono text-slate-600">{tool.language}</span>
        Local System
      </div>
    </Button>
  );
}
