// The one place where failed calls show: a stack of banners at the top right of the window, each
// with its own dismiss button, in the page's words (never an operation's name). A failure that
// repeats while shown counts up instead of stacking; they go once the user moves on.
import { useSyncExternalStore } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { apiErrorsOf } from '@/state/query_client';
import { Icon } from './icon';
import { Button } from './button';

export function ErrorBanner() {
  const store = apiErrorsOf(useQueryClient());
  const errors = useSyncExternalStore(store.subscribe, store.snapshot);
  if (errors.length === 0) return null;
  return (
    <div className="pointer-events-none fixed right-4 top-12 z-[60] flex w-[26rem] max-w-[calc(100vw-2rem)] flex-col gap-2">
      {errors.map((error) => (
        <div
          key={error.id}
          role="alert"
          className="pointer-events-auto flex items-start gap-3 rounded-xl border border-red-200 bg-red-50 p-3 text-sm text-red-800 shadow-lg animate-fade-in"
        >
          <Icon name="error_outline" size={18} className="mt-0.5 text-red-500" />
          <div className="min-w-0 flex-1">
            <p dir="auto" className="whitespace-pre-wrap break-words font-medium">
              {error.message}
            </p>
            {error.count > 1 && (
              <p className="mt-1 text-[10px] font-bold uppercase tracking-widest text-red-400">×{error.count}</p>
            )}
          </div>
          <Button
            variant="bare"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={() => store.dismiss(error.id)}
            className="rounded-md p-0.5 text-red-400 hover:bg-red-100 hover:text-red-700"
          >
            <Icon name="close" size={16} />
          </Button>
        </div>
      ))}
    </div>
  );
}
