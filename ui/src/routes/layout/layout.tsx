// The frame of every navigable page: the window's own title bar, the sidebar and the page outlet.
import { Caption } from '@/components/caption';
import { useEffect, type MouseEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Outlet, useRoute } from '@/components/router/router';
import { route_to_path } from '@/components/router/route';
import { apiErrorsOf } from '@/state/query_client';
import { route_title } from './route_title';
import { Sidebar } from './sidebar';
import { window_operation, type WindowOperation } from './window_ops';
import { Button } from '@/components/button';

const CONTROLS: ReadonlyArray<{ op: WindowOperation; label: string; glyph: string; className: string }> = [
  { op: 'close', label: 'Close', glyph: 'x', className: 'window-control close' },
  { op: 'minimize', label: 'Minimise', glyph: '-', className: 'window-control minimize' },
  { op: 'toggle_maximize', label: 'Maximise', glyph: '+', className: 'window-control maximize' },
];

export function Layout() {
  const route = useRoute();
  const title = route_title(route);
  // Another page: the failures of the last one are no longer what the user looks at.
  const errors = apiErrorsOf(useQueryClient());
  const path = route_to_path(route);
  useEffect(() => errors.clear(), [errors, path]);
  const startDrag = (event: MouseEvent) => {
    if (event.button === 0) window_operation('drag');
  };
  return (
    <div className="window-frame flex h-screen flex-col overflow-hidden border border-gray-200 bg-white">
      <header
        className="flex h-10 shrink-0 select-none items-center justify-between border-b border-gray-200 bg-[#f1f5f9] px-4"
        onMouseDown={startDrag}
      >
        <div className="flex items-center gap-4">
          <div className="window-controls flex items-center gap-2">
            {CONTROLS.map((control) => (
              <Button
                variant="bare"
                key={control.op}
                aria-label={control.label}
                className={control.className}
                onMouseDown={(event) => event.stopPropagation()}
                onClick={(event) => {
                  event.stopPropagation();
                  window_operation(control.op);
                }}
              >
                <span className="window-glyph">{control.glyph}</span>
              </Button>
            ))}
          </div>
          <div className="flex items-center text-gray-500">
            <img src="/assets/kelvarin.png" alt="Kelvarin logo" className="h-4 w-4" />
            <Caption as="span" look="label" size="sm" tone="inherit" className="window-title ml-2">
              {title}
            </Caption>
          </div>
        </div>
        <div className="flex items-center gap-3">
          <div className="mx-2 h-4 w-px bg-gray-300" />
          <Button variant="bare" className="rounded p-1.5 hover:bg-gray-200" aria-label="Search">
            <span className="material-icons text-slate-500" style={{ fontSize: 18 }}>
              search
            </span>
          </Button>
          <Button variant="bare" className="rounded p-1.5 hover:bg-gray-200" aria-label="More">
            <span className="material-icons text-slate-500" style={{ fontSize: 18 }}>
              more_vert
            </span>
          </Button>
        </div>
      </header>
      <div className="flex flex-1 overflow-hidden">
        <Sidebar />
        <main className="bg-background-light flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden">
          <Outlet />
        </main>
      </div>
    </div>
  );
}
