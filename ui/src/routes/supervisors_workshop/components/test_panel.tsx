// The "Test Runner": formats a report from the supervisor id, the query and the code's size.
// Nothing is checked or run, and the report's status line says so.
import { scroll_box } from '@/components/scroll_box';
import { Caption } from '@/components/caption';
import { useState } from 'react';
import { Icon } from '@/components/icon';
import { Field, TextArea } from '@/components/text_field';
import { test_report } from '../supervisor_form';
import { Button, IconButton } from '@/components/button';

export function TestPanel({ code, supervisorId, onClose }: { code: string; supervisorId: string; onClose?: () => void }) {
  const [query, setQuery] = useState('');
  const [output, setOutput] = useState('');
  const run = () => {
    if (query.trim() === '') return;
    setOutput(test_report(supervisorId, query, code));
  };
  return (
    <div className="flex h-full flex-col" data-test-panel="">
      <div className="flex shrink-0 items-center justify-between border-b border-slate-200 bg-slate-50 px-5 py-3">
        <div className="flex items-center gap-2">
          <Icon name="science" size={16} colour="var(--color-brand-blue)" />
          <Caption as="span" look="label" tone="muted">
            Test Runner
          </Caption>
        </div>
        {onClose && <IconButton icon="close" size={16} label="Close test runner" onClick={onClose} />}
      </div>
      <div className="custom-scrollbar flex flex-1 flex-col gap-4 overflow-y-auto p-5">
        <Field label="Input Query">
          <TextArea
            look="sunken"
            size="lg"
            rows={3}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={'Enter a test query — e.g. "Summarise today\'s market news"'}
            className="min-h-[88px] resize-none font-mono"
          />
        </Field>
        <Button
          variant="bare"
          onClick={run}
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-slate-900 px-4 py-2.5 text-xs font-bold uppercase tracking-widest text-white shadow-md shadow-blue-100 transition-all hover:bg-slate-800 active:scale-95"
        >
          <Icon name="play_arrow" size={18} colour="rgba(255, 255, 255, 1)" />
          Run Test
        </Button>
        {output !== '' && (
          <div className="space-y-2">
            <Caption as="span" look="label" className="block">
              Output
            </Caption>
            <pre
              {...scroll_box('Output')}
              data-test-output=""
              className="overflow-auto whitespace-pre-wrap rounded-xl border border-slate-800 bg-slate-900 p-5 font-mono text-xs leading-relaxed text-emerald-300"
            >
              {output}
            </pre>
          </div>
        )}
      </div>
    </div>
  );
}
