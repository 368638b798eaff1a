// The test harness of the tool editor: the form of a test case, the saved cases of the tool, the
// tool's facts and the output of the last run.
import { scroll_box } from '@/components/scroll_box';
import { Caption } from '@/components/caption';
import { Badge } from '@/components/badge';
import { Button, IconButton } from '@/components/button';
import { MetricTile } from '@/components/metric_tile';
import { TextField } from '@/components/text_field';
import type { Tool, ToolTestCase } from '@/state/records';
import { EMPTY_FORM, guardrail_text, test_pill, type TestForm } from '../tool_logic';

export interface TestPanelProps {
  tool: Tool;
  draft: boolean;
  running: boolean;
  form: TestForm;
  onForm: (form: TestForm) => void;
  cases: readonly ToolTestCase[];
  output: string;
  onSave: () => void;
  onLoad: (testCase: ToolTestCase) => void;
  onDelete: (testCase: ToolTestCase) => void;
}

export function TestPanel({ tool, draft, running, form, onForm, cases, output, onSave, onLoad, onDelete }: TestPanelProps) {
  const pill = test_pill(running, draft);
  return (
    <section className="space-y-3 border-t border-slate-200 bg-white pt-4" aria-label="Test Harness">
      <div className="flex items-start justify-between">
        <div>
          <Caption as="h3" look="heading" tone="muted">
            Test Harness
          </Caption>
          <p className="text-xs text-slate-400">Run the current draft against a sample query before saving or publishing.</p>
        </div>
        <Badge label={pill.label} tone={pill.tone} />
      </div>
      <div className="grid gap-2 md:grid-cols-2">
        <TextField
          placeholder="Case name"
          value={form.caseName}
          onChange={(e) => onForm({ ...form, caseName: e.target.value })}
        />
        <TextField
          className="font-mono"
          placeholder="Expected output contains..."
          value={form.expected}
          onChange={(e) => onForm({ ...form, expected: e.target.value })}
        />
      </div>
      <div className="flex gap-2">
        <TextField
          width="flex-1"
          className="font-mono"
          placeholder="Type a sample query or tool input to simulate a real run"
          value={form.input}
          onChange={(e) => onForm({ ...form, input: e.target.value })}
        />
        <Button variant="dark" size="sm" className="uppercase tracking-wider" onClick={onSave}>
          {form.caseId !== null ? 'Update Case' : 'Save Case'}
        </Button>
      </div>
      {cases.length > 0 && (
        <div
          className="custom-scrollbar max-h-[11rem] overflow-y-auto rounded-lg border border-slate-200 bg-slate-50 p-2"
          aria-label="Saved Cases"
        >
          <div className="mb-2 flex items-center justify-between">
            <Caption as="span" look="heading" size="xs" tone="muted">
              Saved Cases
            </Caption>
            {form.caseId !== null && (
              <Button variant="ghost" size="sm" onClick={() => onForm(EMPTY_FORM)}>
                Clear
              </Button>
            )}
          </div>
          <div className="space-y-1.5">
            {cases.map((testCase) => (
              <div
                key={testCase.id}
                data-case-id={testCase.id}
                className={`flex items-center gap-2 rounded-lg border px-2 py-1.5 ${testCase.id === form.caseId ? 'border-brand-blue bg-blue-50' : 'border-slate-200 bg-white'}`}
              >
                <Button variant="bare" className="min-w-0 flex-1 text-left" onClick={() => onLoad(testCase)}>
                  <div className="flex items-center gap-2">
                    <span className="text-xs font-bold text-slate-800">{testCase.name}</span>
                    {testCase.last_status != null && (
                      <span
                        data-last-status=""
                        className={`text-[10px] font-bold uppercase ${testCase.last_status === 'pass' ? 'text-emerald-600' : 'text-red-600'}`}
                      >
                        {testCase.last_status}
                      </span>
                    )}
                  </div>
                  <div className="truncate font-mono text-[11px] text-slate-500">{testCase.input}</div>
                  {testCase.expected_substring != null && (
                    <div className="truncate text-[11px] text-slate-400">Expect: {testCase.expected_substring}</div>
                  )}
                </Button>
                <IconButton icon="delete" size={16} label={`Delete ${testCase.name}`} onClick={() => onDelete(testCase)} />
              </div>
            ))}
          </div>
        </div>
      )}
      <div className="grid grid-cols-3 gap-2">
        <MetricTile small label="Language" value={tool.language} />
        <MetricTile small label="Safety" value={tool.safety_level} />
        <MetricTile small label="Guardrail" value={guardrail_text(tool)} />
      </div>
      <pre
        {...scroll_box('Test output')}
        className="custom-scrollbar max-h-[20rem] overflow-y-auto whitespace-pre-wrap break-words rounded-lg bg-slate-900 p-3 font-mono text-[11px] text-slate-100"
      >
        {output}
      </pre>
    </section>
  );
}
