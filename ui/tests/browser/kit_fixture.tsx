// The kit's components on one screen, for the browser test of the kit (e2e/kit.test.mjs): built
// into a temporary folder by that test only, never into the program.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { install_head_elements } from '@/main/head';
import { createQueryClient, apiErrorsOf } from '@/state/query_client';
import { Badge, StatusBadge } from '@/components/badge';
import { Button, IconButton } from '@/components/button';
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { CodeEditor } from '@/components/code_editor';
import { ErrorBanner } from '@/components/error_banner';
import { MetricTile } from '@/components/metric_tile';
import { Modal } from '@/components/modal';
import { ModelSelect } from '@/components/model_select';
import { SaveStateBadge } from '@/components/save_state_badge';
import { Spinner } from '@/components/spinner';
import { Switch } from '@/components/switch';
import { Tabs } from '@/components/tabs';
import { Field, TextField } from '@/components/text_field';

const LONG = Array.from({ length: 300 }, (_, i) => `step_${i} = run("task ${i}")  # line ${i + 1}`);
const WIDE = `url = "https://example.org/${'segment/'.repeat(60)}"  # END_WIDE`;
const CODE = [...LONG, WIDE, '# END_LONG'].join('\n');

function Kit() {
  const [code, setCode] = useState(CODE);
  const [tab, setTab] = useState<'logic' | 'agents'>('logic');
  const [on, setOn] = useState(true);
  const [model, setModel] = useState('retired-model:7b');
  const [open, setOpen] = useState(false);
  return (
    <div className="flex h-screen gap-6 overflow-auto bg-background-light p-6">
      <div className="flex w-[560px] shrink-0 flex-col gap-4">
        <CodeEditor value={code} onChange={setCode} language="python" fileLabel="kit_tool.py" height="h-[360px]" />
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-4">
        <Tabs
          tabs={[
            { value: 'logic', label: 'Logic', icon: 'code' },
            { value: 'agents', label: 'Agents', icon: 'smart_toy' },
          ]}
          active={tab}
          onChange={setTab}
        />
        <div className="grid grid-cols-2 gap-4">
          <MetricTile label="Assigned Agents" value="3" tone="blue" caption="Operators currently linked." />
          <MetricTile label="Output Path" value="Direct" tone="amber" icon="bolt" />
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <StatusBadge status="completed" />
          <StatusBadge status="failed" />
          <StatusBadge status="in_progress" />
          <Badge label="Python" tone="violet" />
          <SaveStateBadge state="draft" />
          <SaveStateBadge state="saving" dot />
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="primary" icon="save">
            Save
          </Button>
          <Button variant="secondary" onClick={() => setOpen(true)}>
            Open modal
          </Button>
          <Button variant="danger" icon="delete">
            Delete
          </Button>
          <Button variant="dark" busy>
            Running
          </Button>
          <IconButton icon="settings" label="Settings" />
          <Switch checked={on} onChange={setOn} label="Bypass synthesizer" />
          <Spinner />
        </div>
        <ModelSelect aria-label="Model" models={['llama3:8b', 'qwen2.5:7b']} value={model} onChange={setModel} />
        <Card className="grid grid-cols-2 gap-4 p-5">
          <Caption className="col-span-2">Fields</Caption>
          <Field label="Filter">
            <TextField icon="search" size="lg" aria-label="Filter" placeholder="Filter nodes..." />
          </Field>
          <Field label="Domain">
            <TextField icon="public" look="sunken" aria-label="Domain" defaultValue="general_research" />
          </Field>
          <Field label="Priority">
            <TextField look="sunken" size="lg" invalid aria-label="Priority" defaultValue="12x" />
          </Field>
          <MetricTile label="Runtime Model" value="qwen2.5:7b" tone="white" badge={<Badge label="ready" tone="green" />} />
        </Card>
      </div>
      <Modal
        open={open}
        onClose={() => setOpen(false)}
        title="Deploy New Node"
        subtitle="Fleet orchestration"
        icon="hub"
        footer={<Button variant="primary">Create</Button>}
      >
        <p className="text-sm text-slate-600">Modal body.</p>
      </Modal>
    </div>
  );
}

install_head_elements();
const client = createQueryClient();
apiErrorsOf(client).report(new Error('list_tools failed: database is locked'), 'list_tools');
createRoot(document.getElementById('main')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <Kit />
      <ErrorBanner />
    </QueryClientProvider>
  </StrictMode>,
);
