// The tools workshop: the library of tools and the editor of the selected one. The draft code
// lives here, loaded on every pick; picking a tool (the open one too) asks before it drops a
// draft. The test run outlives a pick, as the status line does.
import { useState } from 'react';
import { Button } from '@/components/button';
import { SecureFooter } from '@/components/discard_dialog';
import { useUnsavedGuard } from '@/components/use_unsaved_guard';
import { usePickedRecord } from '@/components/workshop/use_picked_record';
import { useStatusLine } from '@/components/workshop/use_status_line';
import { Card } from '@/components/card';
import { useCreateTool } from './api/create_tool';
import { useTools } from './api/list_tools';
import { ToolEditor } from './components/tool_editor';
import { ToolLibrary } from './components/tool_library';
import { useToolTestRun } from './state/use_tool_test_run';
import { is_draft } from './tool_logic';

export function ToolsWorkshop() {
  const tools = useTools();
  const list = tools.data ?? [];
  const status = useStatusLine('Tool workbench ready.');
  const [code, setCode] = useState('');
  const picked = usePickedRecord(list, (tool) => setCode(tool.code));
  const tool = list.find((t) => t.id === picked.selectedId);
  const run = useToolTestRun(picked.selectedId, status);
  const create = useCreateTool();
  const leaving = useUnsavedGuard(is_draft(tool, code), {
    title: 'Discard unsaved code?',
    text: 'The code editor holds changes that are not saved. Going on drops them.',
  });

  return (
    <div className="page flex min-h-full flex-1 flex-col gap-6 overflow-y-auto p-8" data-page="ToolsWorkshop">
      <header className="flex items-start justify-between">
        <div>
          <h1 className="text-3xl font-extrabold text-slate-900">Tools Workshop</h1>
          <p className="text-sm text-slate-500">Create, test, and deploy native tools for your AI to interact with the OS.</p>
        </div>
        <Button variant="primary" icon="add" onClick={() => create.mutate({})}>
          New Tool
        </Button>
      </header>

      <div className="grid gap-6 lg:grid-cols-3">
        <ToolLibrary tools={list} selectedId={picked.selectedId} onSelect={(t) => leaving.guard(() => picked.pick(t))} />
        <div className="lg:col-span-2">
          {tool ? (
            <ToolEditor key={picked.pickKey} tool={tool} code={code} onCode={setCode} status={status} run={run} />
          ) : (
            <Card className="flex h-64 items-center justify-center text-slate-400">Select a tool to view details</Card>
          )}
        </div>
      </div>

      <SecureFooter />

      {leaving.dialog}
    </div>
  );
}
