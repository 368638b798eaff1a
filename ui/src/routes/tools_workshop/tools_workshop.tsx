// The tools workshop: the library of tools, the editor of the selected tool with its draft code,
// its versions and its test harness.
import { useEffect, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Badge } from '@/components/badge';
import { Button, IconButton } from '@/components/button';
import { EditorLayers } from '@/components/code_editor';
import { Icon } from '@/components/icon';
import { SecureFooter } from '@/components/discard_dialog';
import { useUnsavedGuard } from '@/components/use_unsaved_guard';
import { VersionHistory } from '@/components/version_history';
import { callOp, type Id } from '@/state/api_client';
import type { ToolTestResult } from '@/state/operations';
import { invalidate, opKey, useOpQuery } from '@/state/queries';
import type { Tool, ToolTestCase } from '@/state/records';
import { useJob } from '@/state/use_job';
import { TestPanel, EMPTY_FORM, type TestForm } from './components/test_panel';
import { ToolCard } from './components/tool_card';
import { ToolFieldGrid, ToolNameField, useToolQueue } from './components/tool_fields';
import { guardrail_text, is_draft, loaded_case_text, safety_tone, stored_expectation } from './tool_logic';

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ToolsWorkshop() {
  const client = useQueryClient();
  const tools = useOpQuery('list_tools');
  const list = tools.data ?? [];
  const [selectedId, setSelectedId] = useState<Id | null>(null);
  const [editorCode, setEditorCode] = useState('');
  const [fullscreen, setFullscreen] = useState(false);
  const [status, setStatus] = useState('Tool workbench ready.');
  const [form, setForm] = useState<TestForm>(EMPTY_FORM);
  const [output, setOutput] = useState('Run a test to see output here.');
  const [starting, setStarting] = useState(false);
  const [jobId, setJobId] = useState<Id | null>(null);
  const [versionId, setVersionId] = useState<Id | null>(null);

  const tool = list.find((t) => t.id === selectedId);
  const draft = is_draft(tool, editorCode);

  const select = (next: Tool) => {
    setSelectedId(next.id);
    setEditorCode(next.code);
    setForm(EMPTY_FORM);
    setVersionId(null);
  };
  // Picking a tool (the open one too) reloads its stored code; a draft is dropped only on request.
  const leaving = useUnsavedGuard(draft, {
    title: 'Discard unsaved code?',
    text: 'The code editor holds changes that are not saved. Going on drops them.',
  });
  const requestSelect = (next: Tool) => leaving.guard(() => select(next));

  // The first tool is shown once the list holds one and nothing is selected.
  useEffect(() => {
    if (selectedId === null && list.length > 0) select(list[0]);
  }, [list, selectedId]); // eslint-disable-line react-hooks/exhaustive-deps

  const versionOwner = { entity_type: 'tool' as const, entity_id: selectedId ?? '' };
  const versions = useOpQuery('list_versions', versionOwner, { enabled: selectedId !== null });
  const picked = useOpQuery(
    'get_version_content',
    { ...versionOwner, version_id: versionId ?? '' },
    { enabled: selectedId !== null && versionId !== null },
  );
  const cases = useOpQuery('list_tool_test_cases', { tool_id: selectedId ?? '' }, { enabled: selectedId !== null });

  // A run started before a reload is found again.
  const runningJobs = useOpQuery(
    'list_jobs',
    { kind: 'run_tool_test', key: `tool:${selectedId ?? ''}` },
    { enabled: selectedId !== null && jobId === null, staleTime: Infinity },
  );
  useEffect(() => {
    const found = runningJobs.data?.[0];
    if (found && jobId === null) setJobId(found.id);
  }, [runningJobs.data]); // eslint-disable-line react-hooks/exhaustive-deps

  const job = useJob(jobId, {
    intervalMs: 250,
    invalidates: ['list_tool_test_cases'],
    onEnd: (end) => {
      if (end.state === 'completed') {
        const result = end.result as ToolTestResult;
        setOutput(result.output);
        setStatus(result.status_text);
      } else {
        setOutput(`Test Error: ${end.error ?? end.state}`);
        setStatus('Tool test failed.');
      }
      setJobId(null);
    },
  });
  const running = starting || (jobId !== null && job.running);

  const runTest = async () => {
    if (!tool || running) return;
    setStarting(true);
    setOutput('Running test...');
    setStatus('Executing tool test...');
    try {
      const started = await callOp('run_tool_test', {
        tool_id: tool.id,
        language: tool.language,
        code: editorCode,
        input: form.input,
        expected_substring: form.expected,
        test_case_id: form.caseId,
      });
      setJobId(started.job_id);
    } catch (error) {
      setOutput(`Test Error: ${message(error)}`);
      setStatus('Tool test failed.');
    } finally {
      setStarting(false);
    }
  };

  const saveLogic = async () => {
    if (!tool) return;
    setStatus('Saving tool logic...');
    try {
      await callOp('update_tool', { tool_id: tool.id, fields: { code: editorCode } });
      await invalidate(client, ['list_tools']);
      setStatus('Tool logic saved.');
    } catch (error) {
      setStatus(`Failed to save tool logic: ${message(error)}`);
    }
  };

  const publish = async () => {
    if (!tool) return;
    setStatus('Publishing snapshot...');
    try {
      await callOp('publish_tool_snapshot', { tool_id: tool.id, code: editorCode });
      await invalidate(client, ['list_tools', 'list_versions']);
      setStatus('Snapshot published and logic synced.');
    } catch (error) {
      setStatus(`Failed to publish snapshot: ${message(error)}`);
    }
  };

  const rollback = async () => {
    if (!tool || versionId === null) return;
    try {
      const restored = await callOp('restore_version', { entity_type: 'tool', entity_id: tool.id, version_id: versionId });
      // The editor takes the restored code, so that the next save keeps it.
      setEditorCode(restored.content);
      await invalidate(client, ['list_tools', 'list_versions']);
      setStatus(`Restored ${restored.version_tag}.`);
    } catch (error) {
      setStatus(`Failed to restore the snapshot: ${message(error)}`);
    }
  };

  const saveCase = async () => {
    if (!tool) return;
    if (form.caseName.trim() === '') {
      setStatus('Give the test case a name before saving.');
      return;
    }
    setStatus('Saving test case...');
    const fields = { name: form.caseName, input: form.input, expected_substring: stored_expectation(form.expected) };
    try {
      if (form.caseId !== null) await callOp('update_tool_test_case', { test_case_id: form.caseId, ...fields });
      else await callOp('create_tool_test_case', { tool_id: tool.id, ...fields });
      await invalidate(client, [opKey('list_tool_test_cases', { tool_id: tool.id })]);
      setStatus('Test case saved.');
    } catch (error) {
      setStatus(`Failed to save test case: ${message(error)}`);
    }
  };

  const loadCase = (testCase: ToolTestCase) => {
    setForm({ caseId: testCase.id, caseName: testCase.name, input: testCase.input, expected: testCase.expected_substring ?? '' });
    setStatus(loaded_case_text(testCase));
  };

  const deleteCase = async (testCase: ToolTestCase) => {
    try {
      await callOp('delete_tool_test_case', { test_case_id: testCase.id });
      if (form.caseId === testCase.id) setForm((f) => ({ ...f, caseId: null }));
      setStatus('Test case deleted.');
    } catch (error) {
      setStatus(`Failed to delete test case: ${message(error)}`);
    }
    await invalidate(client, ['list_tool_test_cases']);
  };

  const createTool = async () => {
    try {
      await callOp('create_tool');
    } finally {
      await invalidate(client, ['list_tools']);
    }
  };

  const runButton = (label: string) => (
    <Button variant="primary" size="sm" icon="play_arrow" busy={running} onClick={() => void runTest()}>
      {running ? 'Testing...' : label}
    </Button>
  );

  return (
    <div className="page flex min-h-full flex-1 flex-col gap-6 overflow-y-auto p-8" data-page="ToolsWorkshop">
      <header className="flex items-start justify-between">
        <div>
          <h1 className="text-3xl font-extrabold text-slate-900">Tools Workshop</h1>
          <p className="text-sm text-slate-500">Create, test, and deploy native tools for your AI to interact with the OS.</p>
        </div>
        <Button variant="primary" icon="add" onClick={() => void createTool()}>
          New Tool
        </Button>
      </header>

      <div className="grid gap-6 lg:grid-cols-3">
        <aside>
          <div className="mb-3 flex items-center justify-between">
            <h2 className="text-xs font-bold uppercase tracking-wider text-slate-500">Local Library</h2>
            <span className="rounded-full bg-slate-100 px-2 py-0.5 text-[10px] font-bold text-slate-600">
              {list.length} Total
            </span>
          </div>
          <div className="custom-scrollbar max-h-[600px] space-y-2 overflow-y-auto pr-1">
            {list.map((t) => (
              <ToolCard key={t.id} tool={t} selected={t.id === selectedId} onSelect={() => requestSelect(t)} />
            ))}
          </div>
        </aside>

        <div className="lg:col-span-2">
          {!tool ? (
            <div className="flex h-64 items-center justify-center rounded-2xl border border-slate-200 bg-white text-slate-400">
              Select a tool to view details
            </div>
          ) : (
            <ToolEditor
              key={tool.id}
              tool={tool}
              draft={draft}
              status={status}
              editorCode={editorCode}
              onCode={setEditorCode}
              fullscreen={fullscreen}
              onFullscreen={setFullscreen}
              runButton={runButton}
              output={output}
              onPublish={() => void publish()}
              onSave={() => void saveLogic()}
            >
              <VersionHistory
                versions={versions.data ?? []}
                selectedId={versionId}
                onSelect={setVersionId}
                onRollback={() => void rollback()}
                currentLabel="Current Logic"
                current={editorCode}
                snapshot={picked.data?.content}
              />
              <TestPanel
                tool={tool}
                draft={draft}
                running={running}
                form={form}
                onForm={setForm}
                cases={cases.data ?? []}
                output={output}
                onSave={() => void saveCase()}
                onLoad={loadCase}
                onDelete={(c) => void deleteCase(c)}
              />
            </ToolEditor>
          )}
        </div>
      </div>

      <SecureFooter />

      {leaving.dialog}
    </div>
  );
}

interface ToolEditorProps {
  tool: Tool;
  draft: boolean;
  status: string;
  editorCode: string;
  onCode: (code: string) => void;
  fullscreen: boolean;
  onFullscreen: (on: boolean) => void;
  runButton: (label: string) => React.ReactNode;
  output: string;
  onPublish: () => void;
  onSave: () => void;
  children: React.ReactNode;
}

function ToolEditor({
  tool,
  draft,
  status,
  editorCode,
  onCode,
  fullscreen,
  onFullscreen,
  runButton,
  output,
  onPublish,
  onSave,
  children,
}: ToolEditorProps) {
  const queue = useToolQueue(tool);
  const layers = (
    <EditorLayers
      value={editorCode}
      onChange={onCode}
      language={tool.language}
      label="Tool code"
      highlightClassName={`language-${tool.language}`}
    />
  );
  return (
    <div className="flex flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white" data-testid="tool-editor">
      <div className="flex shrink-0 items-start justify-between gap-4 border-b border-slate-200 px-5 py-4">
        <div className="min-w-0 flex-1">
          <div className="mb-2 flex flex-wrap gap-2">
            <Badge label={tool.language} tone="slate" />
            <Badge label={draft ? 'Draft Logic' : 'Synced'} tone={draft ? 'amber' : 'emerald'} />
            <Badge label={tool.safety_level} tone={safety_tone(tool.safety_level)} />
          </div>
          <ToolNameField queue={queue} tool={tool} />
        </div>
        <div className="flex shrink-0 items-center gap-2">
          <IconButton
            icon={fullscreen ? 'fullscreen_exit' : 'fullscreen'}
            label="Fullscreen editor"
            onClick={() => onFullscreen(!fullscreen)}
          />
          {runButton('Test Tool')}
          <Button variant="success" size="sm" icon="publish" onClick={onPublish}>
            Publish Version
          </Button>
          <Button variant="dark" size="sm" icon="save" onClick={onSave}>
            Save &amp; Sync Logic
          </Button>
          <span className="h-6 w-px bg-slate-200" />
          <IconButton icon="settings" label="Settings" />
        </div>
      </div>
      <div className="flex shrink-0 items-center justify-between bg-slate-50 px-5 py-2 text-xs">
        <span data-testid="tool-status" className="text-slate-600">
          {status}
        </span>
        <span className="text-slate-400">Intent guardrail: {guardrail_text(tool)}</span>
      </div>
      {fullscreen ? (
        <div className="fixed inset-0 z-50 bg-[#1e1e1e] flex flex-col p-6 animate-fade-in" data-testid="tool-code-fullscreen">
          <div className="mb-3 flex items-center justify-between">
            <span className="flex items-center gap-2 font-mono text-sm text-white">
              <Icon name="code" size={18} /> {tool.name}.{tool.language}
            </span>
            <div className="flex items-center gap-2">
              {runButton('Run Test')}
              <IconButton
                icon="fullscreen_exit"
                label="Exit full screen"
                className="text-white hover:bg-white/10 hover:text-white"
                onClick={() => onFullscreen(false)}
              />
            </div>
          </div>
          <div className="flex-1 relative overflow-hidden bg-black/20 rounded-xl">{layers}</div>
          {/* The run started here shows its result here; the harness lies under this layer. */}
          <div className="mt-3 shrink-0 rounded-xl border border-white/10 bg-black/30 p-3">
            <div className="mb-1 flex items-center justify-between gap-3 text-xs">
              <span className="font-bold uppercase tracking-wider text-slate-400">Test Output</span>
              <span className="text-slate-400">{status}</span>
            </div>
            <pre
              data-testid="fullscreen-test-output"
              className="custom-scrollbar max-h-40 overflow-y-auto whitespace-pre-wrap font-mono text-[11px] text-slate-100"
            >
              {output}
            </pre>
          </div>
        </div>
      ) : (
        <div className="shrink-0 h-[320px] overflow-hidden relative code-editor-container">
          <div className="w-full h-full relative bg-slate-950">{layers}</div>
        </div>
      )}
      <div className="space-y-5 p-5">
        <ToolFieldGrid queue={queue} tool={tool} />
        <section>
          <h3 className="text-xs font-bold uppercase tracking-wider text-slate-500">Used by Agents</h3>
          <p className="text-xs text-slate-400">
            Agent relationship surfacing is still lightweight here. Use this area as the assignment checkpoint before publishing.
          </p>
        </section>
        {children}
      </div>
    </div>
  );
}
