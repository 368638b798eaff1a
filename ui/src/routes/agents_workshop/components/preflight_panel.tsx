// The pre-flight panel: the page's status line, the check's badge and button, and its report.
import { scroll_box } from '@/components/scroll_box';
import { Caption } from '@/components/caption';
import { Badge } from '@/components/badge';
import { Button } from '@/components/button';
import { preflight_badge } from '../agent_logic';
import type { Preflight } from '../state/use_preflight';

export function PreflightPanel({ preflight, status, unsaved }: { preflight: Preflight; status: string; unsaved: boolean }) {
  return (
    <div className="mt-3 rounded-xl bg-slate-900 p-4 text-white" data-testid="preflight">
      <div className="flex items-start justify-between">
        <div>
          <Caption as="div" look="heading" tone="inherit">
            Pre-Flight Check
          </Caption>
          <div data-testid="agent-status" className="text-xs text-slate-400">
            {status}
          </div>
        </div>
        <div className="flex items-center gap-2">
          <Badge {...preflight_badge(preflight.checking, unsaved)} />
          <Button variant="primary" size="sm" icon="play_arrow" onClick={preflight.run}>
            {preflight.checking ? 'Testing...' : 'Run Test'}
          </Button>
        </div>
      </div>
      <pre
        {...scroll_box('Pre-Flight Check report')}
        data-testid="preflight-report"
        className="custom-scrollbar mt-3 max-h-40 overflow-auto whitespace-pre-wrap font-mono text-[11px] text-slate-200"
      >
        {preflight.report}
      </pre>
    </div>
  );
}
