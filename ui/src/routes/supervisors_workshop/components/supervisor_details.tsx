// The details view of one supervisor: hero card, metric tiles, the preamble editor, the code
// editor and the agent links, saved together by "Save & Deploy Node". The linked agents and
// tools are keyed by the supervisor's id, so they load again only when another one is shown.
import { useState } from 'react';
import type { Supervisor } from '@/state/records';
import { DetailsLayout, SidePanelCard } from '@/components/workshop/details_layout';
import { useRecordDraft } from '@/components/workshop/use_record_draft';
import { useUnsavedGuard } from '@/components/use_unsaved_guard';
import { blank_name_problem, parse_priority } from '@/components/workshop/workshop_text';
import { useAgents } from '../api/list_agents';
import { useSupervisorAgents } from '../api/list_supervisor_agents';
import { useSupervisorTools } from '../api/list_supervisor_tools';
import { useUpdateSupervisor } from '../api/update_supervisor';
import { PRIORITY_HINT, SUPERVISOR_DRAFT_FIELDS, save_error_text } from '../supervisor_form';
import { AgentAssignments } from './agent_assignments';
import { PreambleEditor } from './preamble_editor';
import { SupervisorCodeEditor } from './supervisor_code_editor';
import { SupervisorHeroCard, type HeroDraft } from './supervisor_hero_card';

type DetailTab = 'preamble' | 'logic' | 'assignments';
const TABS = [
  { value: 'preamble', label: 'Execution Preamble', icon: 'description' },
  { value: 'logic', label: 'Orchestration Logic', icon: 'code' },
  { value: 'assignments', label: 'Agent Assignments', icon: 'hub' },
] as const;

export function status_text(saveState: string, error: string | null): string {
  if (saveState === 'draft') return 'Draft changes are local until you deploy them.';
  if (saveState === 'saving') return 'Deploying supervisor changes...';
  if (saveState === 'error') return 'Failed to deploy supervisor changes.' + (error ? ' ' + error : '');
  return 'Supervisor configuration is synced.';
}

export function SupervisorDetails({ supervisor, onClose }: { supervisor: Supervisor; onClose: () => void }) {
  const update = useUpdateSupervisor();
  const [tab, setTab] = useState<DetailTab>('preamble');
  const [priorityText, setPriorityText] = useState<{ id: string; text: string } | null>(null);
  const record = useRecordDraft(supervisor, SUPERVISOR_DRAFT_FIELDS);
  const draft = record.draft;
  const linked = useSupervisorAgents(supervisor.id);
  const tools = useSupervisorTools(supervisor.id);
  const agents = useAgents();

  const typed = priorityText && priorityText.id === supervisor.id ? priorityText.text : String(draft.routing_priority);
  const priorityOk = parse_priority(typed) !== null;
  const hero: HeroDraft = { ...draft, routing_priority_text: typed };
  const onHero = (patch: Partial<HeroDraft>) => {
    const { routing_priority_text, ...rest } = patch;
    if (routing_priority_text !== undefined) {
      setPriorityText({ id: supervisor.id, text: routing_priority_text });
      const value = parse_priority(routing_priority_text);
      if (value !== null) record.update({ routing_priority: value });
    }
    record.update(rest);
  };
  const save = () =>
    void record.save(
      (d) => {
        const { id, skip_fast_path_if_artifacts: _s, artifact_fast_path_keywords: _a, ...fields } = d;
        return update.mutateAsync({ supervisor: { ...fields, id } }).catch((error: unknown) => {
          throw save_error_text(error, fields.domain);
        });
      },
      (d) => blank_name_problem(d.name, 'supervisor'),
    );
  const status = status_text(record.saveState, record.error);
  const unsaved = useUnsavedGuard(record.dirty, {
    title: 'Discard unsaved changes?',
    text: 'This supervisor has edits that are not deployed; going on drops them.',
  });
  return (
    <>
      <DetailsLayout
        hero={
          <SupervisorHeroCard
            draft={hero}
            onChange={onHero}
            priorityOk={priorityOk}
            agents={agents.data ?? []}
            saveState={record.saveState}
            statusMessage={status}
            linkedCount={linked.data?.length ?? 0}
            toolCount={tools.data?.length ?? 0}
          />
        }
        metrics={[
          {
            label: 'Assigned Agents',
            value: String(linked.data?.length ?? 0),
            tone: 'blue',
            caption: 'Operators currently linked to this supervisor.',
          },
          {
            label: 'Reachable Tools',
            value: String(tools.data?.length ?? 0),
            tone: 'emerald',
            caption: 'Available through linked agents.',
          },
          {
            label: 'Output Path',
            value: draft.bypass_synthesizer ? 'Direct' : 'Synthesized',
            tone: 'amber',
            caption: 'Controls how final supervisor output is emitted.',
          },
          {
            label: 'Runtime Model',
            value: draft.model ?? 'Default',
            tone: 'slate',
            caption: 'Model currently assigned to the execution lane.',
          },
        ]}
        tabs={TABS}
        activeTab={tab}
        onTab={setTab}
        work={
          tab === 'preamble' ? (
            <PreambleEditor value={draft.instructions ?? ''} onChange={(instructions) => record.update({ instructions })} />
          ) : tab === 'logic' ? (
            <SupervisorCodeEditor
              supervisorId={supervisor.id}
              value={draft.code ?? ''}
              onChange={(code) => record.update({ code })}
            />
          ) : (
            <AgentAssignments supervisorId={supervisor.id} />
          )
        }
        side={
          <>
            <SidePanelCard
              title="Delegation Readout"
              heading={'`' + draft.domain + "` is this supervisor's execution lane."}
              items={[
                'Requests in this domain should reach this supervisor before tools fire.',
                'Linked agents decide what tools and domain behavior are reachable at runtime.',
                'Use direct output only when you want this supervisor to bypass the final synthesis layer.',
              ]}
            />
            <SidePanelCard
              title="Workbench Status"
              heading={record.saveState.replaceAll('_', ' ').toUpperCase()}
              items={[status, 'Model: ' + (draft.model ?? 'Default runtime')]}
            />
          </>
        }
        barIcon="verified"
        barText="Delegation control plane active"
        saveLabel="Save & Deploy Node"
        onClose={() => unsaved.guard(onClose)}
        onSave={save}
        saving={record.saving}
        blocked={priorityOk ? null : PRIORITY_HINT}
        saveError={record.error}
      />
      {unsaved.dialog}
    </>
  );
}
