// Waiting indicators: a spinner for an action under way, skeleton bars for content that loads.
export function Spinner({ size = 16, className = '' }: { size?: number; className?: string }) {
  return (
    <span
      role="status"
      aria-label="Loading"
      className={`inline-block shrink-0 animate-spin rounded-full border-2 border-current border-t-transparent opacity-80 ${className}`.trim()}
      style={{ width: size, height: size }}
    />
  );
}

export function Skeleton({ lines = 1, className = '' }: { lines?: number; className?: string }) {
  return (
    <div aria-hidden="true" data-skeleton="" className={`flex flex-col gap-2 ${className}`.trim()}>
      {Array.from({ length: lines }, (_, i) => (
        <div
          key={i}
          className={`h-3 animate-pulse rounded-full bg-slate-200 ${i === lines - 1 && lines > 1 ? 'w-2/3' : 'w-full'}`}
        />
      ))}
    </div>
  );
}
