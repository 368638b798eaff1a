// What the program does not enforce (offline mode) and where it stages its runtime files.
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { Switch } from '@/components/switch';
import { CHECKING_TEXT } from '../readiness';
import { SectionHead } from './section_head';

export function IntegritySection({ runtimeDir }: { runtimeDir: string | undefined }) {
  return (
    <section>
      <SectionHead
        icon="shield"
        tone="bg-slate-100 text-slate-600"
        title="System Integrity"
        line="Privacy settings and local environment control."
      />
      <div className="mt-5 grid gap-6 lg:grid-cols-2">
        <Card large className="flex items-start justify-between gap-4 p-6">
          <div>
            <h3 className="text-sm font-bold text-slate-900">Strict Offline Mode</h3>
            <p className="mt-1 text-xs text-slate-500">Force all processing to happen on your local machine.</p>
            <p className="mt-2 text-xs text-slate-400" data-offline-note>
              Not enforced: web tools reach the network when a task asks for them.
            </p>
          </div>
          <Switch checked={false} disabled onChange={() => {}} label="Strict Offline Mode" />
        </Card>
        <Card large className="p-6">
          <h3 className="text-sm font-bold text-slate-900">Runtime Diagnostics</h3>
          <p className="mt-1 text-xs text-slate-500">Current local runtime paths used for native tool execution and staging.</p>
          <Caption className="mt-4">Core Runtime</Caption>
          <Card as="p" look="sunken" small className="mt-1 px-3 py-2 font-mono text-xs text-slate-700">
            native C++ tool execution
          </Card>
          <Caption className="mt-3">Runtime Directory</Caption>
          <Card as="p" look="sunken" small className="mt-1 break-all px-3 py-2 font-mono text-xs text-slate-700" data-runtime-dir>
            {runtimeDir ?? CHECKING_TEXT}
          </Card>
        </Card>
      </div>
    </section>
  );
}
