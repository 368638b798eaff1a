// The editor of the selected tool: header bar, status strip, code, the fields saved as typed, the
// version history and the test harness. It is keyed by the pick, so the harness's form and the
// picked version start again with every pick.
import { Caption } from '@/components/caption';
import { useState } from 'react';
import { Button } from '@/components/button';
import { Card } from '@/components/card';
import { displayed_save_state } from '@/components/save_state_badge';
import type { StatusLine } from '@/components/workshop/use_status_line';
import { useVersionPick } from '@/components/workshop/use_version_pick';
import { VersionHistory } from '@/components/version_history';
import type { Tool } from '@/state/records';
import { useWriteState } from '@/state/use_draft';
import { useSettled } from '@/components/use_settled';
import { guardrail_text, is_draft } from '../tool_logic';
import { useTestCases } from '../state/use_test_cases';
import { useToolLogic } from '../state/use_tool_logic';
import { useToolQueue } from '../state/use_tool_queue';
import type { ToolTestRun } from '../state/use_tool_test_run';
import { TestPanel } from './test_panel';
import { ToolCode } from './tool_code';
import { ToolFieldGrid } from './tool_fields';
import { ToolHeader } from './tool_header';

export interface ToolEditorProps {
  tool: Tool;
  code: string;
  onCode: (code: string) => void;
  status: StatusLine;
  run: ToolTestRun;
}

export function ToolEditor({ tool, code, onCode, status, run }: ToolEditorProps) {
  const queue = useToolQueue(tool);
  const logic = useToolLogic(tool, queue, code, onCode, status);
  const cases = useTestCases(tool, status);
  const versions = useVersionPick('tool', tool.id);
  const [fullscreen, setFullscreen] = useState(false);
  const draft = is_draft(tool, code);
  // The comparison pane follows the draft once typing pauses: its layout of the whole file is
  // not a key's to wait for.
  const comparedCode = useSettled(code, 250);
  const saveState = displayed_save_state(useWriteState(queue), draft);
  const runButton = (label: string) => (
    <Button variant="primary" size="sm" icon="play_arrow" busy={run.running} onClick={() => run.start(tool, code, cases.form)}>
      {run.running ? 'Testing...' : label}
    </Button>
  );
  return (
    <Card className="flex flex-col overflow-hidden" data-testid="tool-editor">
      <ToolHeader
        tool={tool}
        queue={queue}
        saveState={saveState}
        fullscreen={fullscreen}
        onFullscreen={() => setFullscreen(!fullscreen)}
        runButton={runButton('Test Tool')}
        onPublish={logic.publish}
        onSave={logic.save}
      />
      <div className="flex shrink-0 items-center justify-between bg-slate-50 px-5 py-2 text-xs">
        <span data-testid="tool-status" className="text-slate-600">
          {status.text}
        </span>
        <span className="text-slate-400">Intent guardrail: {guardrail_text(tool)}</span>
      </div>
      <ToolCode
        tool={tool}
        code={code}
        onCode={onCode}
        fullscreen={fullscreen}
        onExit={() => setFullscreen(false)}
        runButton={runButton('Run Test')}
        output={run.output}
        status={status.text}
      />
      <div className="space-y-5 p-5">
        <ToolFieldGrid queue={queue} tool={tool} />
        <section>
          <Caption as="h3" look="heading" tone="muted">
            Used by Agents
          </Caption>
          <p className="text-xs text-slate-400">
            Agent relationship surfacing is still lightweight here. Use this area as the assignment checkpoint before publishing.
          </p>
        </section>
        <VersionHistory
          versions={versions.versions}
          selectedId={versions.pickedId}
          onSelect={versions.setPickedId}
          onRollback={() => versions.pickedId !== null && logic.rollback(versions.pickedId)}
          currentLabel="Current Logic"
          current={comparedCode}
          snapshot={versions.snapshot}
        />
        <TestPanel
          tool={tool}
          draft={draft}
          running={run.running}
          form={cases.form}
          onForm={cases.setForm}
          cases={cases.cases}
          output={run.output}
          onSave={cases.save}
          onLoad={cases.load}
          onDelete={cases.remove}
        />
      </div>
    </Card>
  );
}
