// Shown while a request of this conversation is being processed.
import { Caption } from '@/components/caption';
export function ThinkingBubble() {
  return (
    <div className="thinking-bubble thinking-in flex items-start gap-3">
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-blue-600 text-white shadow">
        <span className="material-icons" style={{ fontSize: 20, color: '#ffffff' }}>
          smart_toy
        </span>
      </div>
      <div className="flex flex-col gap-1">
        <div className="flex items-center gap-2">
          <Caption as="span" look="label" tone="muted">
            Kelvarin
          </Caption>
          <span className="animate-pulse rounded border border-amber-200 bg-amber-50 px-1.5 py-0.5 text-[9px] font-bold uppercase text-amber-700">
            THINKING
          </span>
        </div>
        <div className="flex items-center gap-2 rounded-2xl rounded-tl-none border border-blue-100 bg-[var(--assistant-bubble)] px-4 py-3 text-[var(--text-main)]">
          {[0, 150, 300].map((delay) => (
            <span
              key={delay}
              className="h-2 w-2 animate-bounce rounded-full bg-blue-500"
              style={{ animationDelay: `${delay}ms` }}
            />
          ))}
          <span className="ml-1 text-xs text-slate-500">Processing your request...</span>
        </div>
      </div>
    </div>
  );
}
