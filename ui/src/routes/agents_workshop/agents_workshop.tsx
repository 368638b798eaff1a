// The agents workshop: the list of agents and the editor of the selected one (identity, model,
// tools, preamble with its pre-flight check, versions). The editor's fields are a working copy
// until "Save & Deploy Preamble", which writes only the fields that differ from the stored agent.
import { useEffect, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Badge } from '@/components/badge';
import { Button, IconButton } from '@/components/button';
import { EditorLayers } from '@/components/code_editor';
import { Icon } from '@/components/icon';
import { SecureFooter } from '@/components/discard_dialog';
import { useUnsavedGuard } from '@/components/use_unsaved_guard';
import { ModelSelect } from '@/components/model_select';
import { UNREACHABLE_TEXT, useModelList } from '@/components/workshop/use_model_list';
import { VersionHistory } from '@/components/version_history';
import { callOp, type Id } from '@/state/api_client';
import { invalidate, opQuery, useOpQuery } from '@/state/queries';
import type { AgentInfo } from '@/state/records';
import { stored_date } from '@/components/text';
import {
  agent_icon,
  changed_fields,
  edits_of,
  has_unsaved,
  linkable_tools,
  preflight_badge,
  snapshot_edits,
  tool_id_by_name,
  type AgentEdits,
} from './agent_logic';

const EMPTY: AgentEdits = { name: '', description: '', domain: '', model: '', instructions: '' };
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function AgentsWorkshop() {
  const client = useQueryClient();
  const agents = useOpQuery('list_agents');
  const list = agents.data ?? [];
  const tools = useOpQuery('list_tools');
  const models = useModelList();
  const [selectedId, setSelectedId] = useState<Id | null>(null);
  const [edits, setEdits] = useState<AgentEdits>(EMPTY);
  const [versionId, setVersionId] = useState<Id | null>(null);
  const [fullscreen, setFullscreen] = useState(false);
  const [report, setReport] = useState('Run a test to verify agent preamble.');
  const [checking, setChecking] = useState(false);
  const [status, setStatus] = useState('Agent workbench ready.');

  const agent = list.find((a) => a.id === selectedId);
  const unsaved = has_unsaved(agent, edits);

  const select = (next: AgentInfo) => {
    setSelectedId(next.id);
    setEdits(edits_of(next));
    setVersionId(null);
  };
  const leaving = useUnsavedGuard(unsaved, {
    title: 'Discard unsaved changes?',
    text: 'This agent has edits that are not saved. Going on drops them.',
  });
  const requestSelect = (next: AgentInfo) => leaving.guard(() => select(next));

  useEffect(() => {
    if (selectedId === null && list.length > 0) select(list[0]);
  }, [list, selectedId]); // eslint-disable-line react-hooks/exhaustive-deps

  const owner = { entity_type: 'agent' as const, entity_id: selectedId ?? '' };
  const versions = useOpQuery('list_versions', owner, { enabled: selectedId !== null });
  const picked = useOpQuery(
    'get_version_content',
    { ...owner, version_id: versionId ?? '' },
    { enabled: selectedId !== null && versionId !== null },
  );

  const updatedAt = useOpQuery(
    'get_agent_updated_at',
    { agent_id: selectedId ?? '' },
    { enabled: selectedId !== null, meta: { quiet: true } },
  );

  const act = async (
    run: () => Promise<unknown>,
    done: string | null,
    failed: string,
    refresh: Parameters<typeof invalidate>[1] = ['list_agents'],
  ) => {
    try {
      await run();
      if (done) setStatus(done);
    } catch (error) {
      setStatus(`${failed}: ${message(error)}`);
    }
    await invalidate(client, [...refresh, 'get_agent_updated_at']);
  };

  const save = (target: AgentInfo) => {
    setStatus('Saving agent configuration...');
    const fields = changed_fields(target, edits);
    void act(
      () => callOp('update_agent', { agent_id: target.id, fields }),
      'Agent configuration saved.',
      'Failed to save agent configuration',
    );
  };

  // The report describes the text it was made from: once a check has run, an edit runs it again
  // on the text as it is now, and only the answer for the current text is shown.
  const [checkedText, setCheckedText] = useState<string | null>(null);
  const currentText = useRef(edits.instructions);
  currentText.current = edits.instructions;
  useEffect(() => {
    if (checkedText === null || checkedText === edits.instructions) return;
    const text = edits.instructions;
    const timer = setTimeout(() => {
      void callOp('preflight_check_agent', { instructions: text }).then(
        (answer) => {
          if (currentText.current !== text) return;
          setReport(answer.report);
          setCheckedText(text);
        },
        (error) => setReport(message(error)),
      );
    }, 300);
    return () => clearTimeout(timer);
  }, [edits.instructions, checkedText]);

  const preflight = async () => {
    setChecking(true);
    setReport('Running pre-flight check...');
    setStatus('Validating agent preamble...');
    const text = edits.instructions;
    try {
      const answer = await callOp('preflight_check_agent', { instructions: text });
      setReport(answer.report);
      setCheckedText(text);
      setStatus('Pre-flight check completed.');
    } catch (error) {
      setReport(message(error));
      setStatus('Pre-flight check failed.');
    } finally {
      setChecking(false);
    }
  };

  const rollback = (target: AgentInfo) => {
    if (versionId === null) return;
    void act(
      async () => {
        const restored = await callOp('restore_version', { entity_type: 'agent', entity_id: target.id, version_id: versionId });
        // The editor shows what was restored, so that the next save keeps it.
        const fields = snapshot_edits(restored.content);
        if (fields) setEdits(fields);
        setStatus(`Restored ${restored.version_tag}.`);
      },
      null,
      'Failed to restore the snapshot',
      ['list_agents', 'list_versions'],
    );
  };

  return (
    <div className="page flex min-h-full flex-1 flex-col gap-6 overflow-y-auto p-8" data-page="AgentsWorkshop">
      <header className="flex items-start justify-between">
        <div>
          <h1 className="text-3xl font-extrabold text-slate-900">Agents Workshop</h1>
          <p className="text-sm text-slate-500">
            Configure your AI agents, assign specialized models, and manage their capabilities.
          </p>
        </div>
        <Button icon="download">Marketplace</Button>
      </header>

      <div className="grid gap-6 lg:grid-cols-3">
        <aside className="space-y-2">
          <h2 className="text-xs font-bold uppercase tracking-wider text-slate-500">Active Agents ({list.length})</h2>
          {list.map((a) => (
            <button
              key={a.id}
              type="button"
              data-agent-id={a.id}
              aria-pressed={a.id === selectedId}
              onClick={() => requestSelect(a)}
              className={`flex w-full items-center gap-3 rounded-xl border-2 bg-white p-3 text-left ${a.id === selectedId ? 'border-brand-blue shadow-md' : 'border-slate-200 hover:border-slate-300'}`}
            >
              <span className="flex h-9 w-9 items-center justify-center rounded-lg bg-blue-50 text-brand-blue">
                <Icon name={agent_icon(a.domain)} size={20} />
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm font-bold text-slate-800">{a.name}</span>
                <span className="block text-[10px] uppercase tracking-wider text-slate-400">{a.domain} domain</span>
              </span>
              <span className="h-2 w-2 rounded-full bg-emerald-500" />
            </button>
          ))}
          <button
            type="button"
            onClick={() => void act(() => callOp('create_agent'), null, 'Failed to create an agent')}
            className="flex w-full items-center justify-center gap-2 rounded-xl border-2 border-dashed border-slate-300 p-3 text-sm font-bold text-slate-500 hover:border-brand-blue hover:text-brand-blue"
          >
            <Icon name="add" size={18} /> Custom Agent
          </button>
        </aside>

        <div className="lg:col-span-2">
          {!agent ? (
            <div className="flex flex-col items-center justify-center gap-2 rounded-2xl border border-slate-200 bg-white p-12 text-center">
              <Icon name="smart_toy" size={64} className="text-slate-200" />
              <h2 className="text-lg font-bold text-slate-700">No Agent Selected</h2>
              <p className="text-sm text-slate-400">
                Select an agent from the list to manage its model configuration and capabilities.
              </p>
            </div>
          ) : (
            <div className="space-y-5 rounded-2xl border border-slate-200 bg-white p-6" data-testid="agent-editor">
              {/* identity */}
              <div className="flex items-start gap-4">
                <span className="flex h-12 w-12 items-center justify-center rounded-xl bg-blue-50 text-brand-blue">
                  <Icon name="face" size={26} />
                </span>
                <div className="min-w-0 flex-1 space-y-2">
                  <div className="flex gap-2">
                    <Badge label={unsaved ? 'Draft Configuration' : 'Synced'} tone={unsaved ? 'amber' : 'emerald'} />
                    <Badge label={edits.domain === '' ? 'unassigned' : edits.domain} tone="slate" />
                    <Badge label={`${agent.tools.length} tools`} tone="blue" />
                  </div>
                  <label className="block">
                    <span className="text-[10px] font-bold uppercase tracking-wider text-slate-400">Name</span>
                    <input
                      aria-label="Name"
                      value={edits.name}
                      onChange={(e) => setEdits({ ...edits, name: e.target.value })}
                      className="w-full border-none bg-transparent p-0 text-2xl font-bold text-slate-900 outline-none"
                    />
                  </label>
                  <textarea
                    aria-label="Description"
                    rows={2}
                    value={edits.description}
                    onChange={(e) => setEdits({ ...edits, description: e.target.value })}
                    className="w-full rounded-lg border border-slate-200 px-3 py-2 text-sm outline-none focus:border-brand-blue"
                  />
                </div>
                <div className="w-40 space-y-2">
                  <label className="block">
                    <span className="text-[10px] font-bold uppercase tracking-wider text-slate-400">Domain</span>
                    <input
                      aria-label="Domain"
                      value={edits.domain}
                      onChange={(e) => setEdits({ ...edits, domain: e.target.value })}
                      className="w-full rounded-lg border border-slate-200 px-2 py-1 text-sm outline-none focus:border-brand-blue"
                    />
                  </label>
                  <span
                    data-testid="agent-version"
                    className="inline-block rounded bg-slate-100 px-2 py-0.5 font-mono text-[10px] text-slate-600"
                  >
                    v{agent.version}
                  </span>
                  <Badge label="Online" tone="emerald" />
                </div>
              </div>

              {/* model and tools */}
              <div className="grid gap-4 md:grid-cols-2">
                <div>
                  <div className="mb-1 text-[10px] font-bold uppercase tracking-wider text-slate-400">Model Assignment</div>
                  <ModelSelect
                    aria-label="Model Assignment"
                    className="w-full"
                    models={models.models}
                    value={edits.model}
                    onChange={(model) => setEdits({ ...edits, model })}
                  />
                  <p className="mt-1 text-[11px] text-slate-400">Local model running via Ollama</p>
                  {models.unreachable && <p className="text-[11px] text-amber-600">{UNREACHABLE_TEXT}</p>}
                </div>
                <div>
                  <div className="mb-1 text-[10px] font-bold uppercase tracking-wider text-slate-400">Enabled Tools</div>
                  <div className="flex flex-wrap items-center gap-2">
                    {agent.tools.map((name) => (
                      <span
                        key={name}
                        data-tool-chip={name}
                        className="flex items-center gap-1 rounded-full border border-blue-100 bg-blue-50 px-2 py-0.5 text-xs text-blue-700"
                      >
                        <span className="h-1.5 w-1.5 rounded-full bg-blue-500" />
                        {name}
                        <button
                          type="button"
                          aria-label={`Remove ${name}`}
                          onClick={() => {
                            void (async () => {
                              // The chip knows the tool by name: the first tool of that name is the one unlinked.
                              const toolId = tool_id_by_name(await client.fetchQuery(opQuery('list_tools')), name);
                              if (toolId === undefined) return;
                              await act(
                                () => callOp('remove_agent_tool', { agent_id: agent.id, tool_id: toolId }),
                                'Tool assignment removed.',
                                'Failed to remove the tool',
                              );
                            })();
                          }}
                        >
                          <Icon name="close" size={12} />
                        </button>
                      </span>
                    ))}
                    <div className="group relative">
                      <Button size="sm" icon="add">
                        Add Tool
                      </Button>
                      <div
                        role="menu"
                        className="absolute left-0 top-full z-20 hidden min-w-[12rem] rounded-lg border border-slate-200 bg-white py-1 shadow-lg group-focus-within:block group-hover:block"
                      >
                        {linkable_tools(tools.data ?? [], agent).map((t) => (
                          <button
                            key={t.id}
                            type="button"
                            role="menuitem"
                            className="block w-full px-3 py-1.5 text-left text-xs hover:bg-slate-50"
                            onClick={() =>
                              void act(
                                () => callOp('add_agent_tool', { agent_id: agent.id, tool_id: t.id }),
                                'Tool assignment added.',
                                'Failed to add the tool',
                              )
                            }
                          >
                            {t.name}
                          </button>
                        ))}
                      </div>
                    </div>
                  </div>
                </div>
              </div>

              {/* instructions */}
              <div>
                <div className="mb-1 flex items-center justify-between">
                  <span className="text-[10px] font-bold uppercase tracking-wider text-slate-400">
                    Preamble / System Instructions
                  </span>
                  <IconButton
                    icon={fullscreen ? 'fullscreen_exit' : 'fullscreen'}
                    label="Fullscreen preamble"
                    onClick={() => setFullscreen(!fullscreen)}
                  />
                </div>
                <div
                  className={
                    fullscreen
                      ? 'fixed inset-0 z-50 flex flex-col bg-[#111] p-6 animate-fade-in'
                      : 'code-editor-container relative h-[220px] overflow-hidden rounded-xl bg-slate-950'
                  }
                >
                  {fullscreen && (
                    <div className="mb-3 flex items-center justify-between text-white">
                      <span className="text-sm font-bold">Preamble / System Instructions</span>
                      <IconButton
                        icon="fullscreen_exit"
                        label="Exit full screen"
                        className="text-white hover:bg-white/10 hover:text-white"
                        onClick={() => setFullscreen(false)}
                      />
                    </div>
                  )}
                  <div className="relative min-h-0 flex-1 h-full">
                    <EditorLayers
                      value={edits.instructions}
                      onChange={(instructions) => setEdits({ ...edits, instructions })}
                      language="markdown"
                      label="Preamble"
                      highlightClassName="language-markdown"
                    />
                  </div>
                </div>
                {!fullscreen && (
                  <>
                    <p className="mt-2 flex items-center gap-1 text-xs text-slate-400">
                      <Icon name="info" size={14} /> For agents, the preamble serves as their core &apos;logic&apos; and
                      behavioral code.
                    </p>
                    <div className="mt-3 rounded-xl bg-slate-900 p-4 text-white" data-testid="preflight">
                      <div className="flex items-start justify-between">
                        <div>
                          <div className="text-xs font-bold uppercase tracking-wider">Pre-Flight Check</div>
                          <div data-testid="agent-status" className="text-xs text-slate-400">
                            {status}
                          </div>
                        </div>
                        <div className="flex items-center gap-2">
                          <Badge {...preflight_badge(checking, unsaved)} />
                          <Button variant="primary" size="sm" icon="play_arrow" onClick={() => void preflight()}>
                            {checking ? 'Testing...' : 'Run Test'}
                          </Button>
                        </div>
                      </div>
                      <pre
                        data-testid="preflight-report"
                        className="custom-scrollbar mt-3 max-h-40 overflow-auto whitespace-pre-wrap font-mono text-[11px] text-slate-200"
                      >
                        {report}
                      </pre>
                    </div>
                  </>
                )}
              </div>

              <VersionHistory
                versions={versions.data ?? []}
                selectedId={versionId}
                onSelect={setVersionId}
                onRollback={() => rollback(agent)}
                currentLabel="Current Instructions"
                current={edits.instructions}
                snapshot={picked.data?.content}
              />

              <div className="flex items-center justify-between border-t border-slate-200 pt-4">
                <span className="flex items-center gap-1 text-xs text-slate-400">
                  <Icon name="history" size={14} /> Last updated:{' '}
                  {updatedAt.data?.updated_at ? `${stored_date.minutes(updatedAt.data.updated_at)} UTC` : 'not recorded'}
                </span>
                <div className="flex gap-2">
                  <Button
                    variant="success"
                    icon="publish"
                    onClick={() =>
                      void act(
                        () => callOp('publish_agent_snapshot', { agent_id: agent.id }),
                        'Snapshot published.',
                        'Failed to publish the snapshot',
                        ['list_agents', 'list_versions'],
                      )
                    }
                  >
                    Publish to Marketplace
                  </Button>
                  <Button variant="dark" icon="save" onClick={() => save(agent)}>
                    Save &amp; Deploy Preamble
                  </Button>
                </div>
              </div>
            </div>
          )}
        </div>
      </div>

      <SecureFooter extra={<Badge label="Status: Optimal" tone="emerald" />} />

      {leaving.dialog}
    </div>
  );
}
