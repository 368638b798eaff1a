// The library column: the number of tools and one card per tool, in list order.
import { Caption } from '@/components/caption';
import { Badge } from '@/components/badge';
import type { Id, Tool } from '@/state/records';
import { ToolCard } from './tool_card';

export function ToolLibrary({
  tools,
  selectedId,
  onSelect,
}: {
  tools: readonly Tool[];
  selectedId: Id | null;
  onSelect: (tool: Tool) => void;
}) {
  return (
    <aside>
      <div className="mb-3 flex items-center justify-between">
        <Caption as="h2" look="heading" tone="muted">
          Local Library
        </Caption>
        <Badge label={`${tools.length} Total`} small />
      </div>
      <div className="custom-scrollbar max-h-[600px] space-y-2 overflow-y-auto pr-1">
        {tools.map((t) => (
          <ToolCard key={t.id} tool={t} selected={t.id === selectedId} onSelect={() => onSelect(t)} />
        ))}
      </div>
    </aside>
  );
}
