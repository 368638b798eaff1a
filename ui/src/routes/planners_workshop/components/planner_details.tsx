// The details view of one planner: hero card with the identity and signal tiles, metric tiles,
// the strategy and workflow texts, saved together by "Save & Deploy Planner". Identity edits and
// the two texts live in one draft, so editing the name keeps unsaved strategy text.
import { blank_name_problem } from '@/components/workshop/workshop_text';
import { useState } from 'react';
import type { Planner } from '@/state/records';
import { DetailsLayout, DetailsText, SidePanelCard } from '@/components/workshop/details_layout';
import { useRecordDraft } from '@/components/workshop/use_record_draft';
import { useUnsavedGuard } from '@/components/use_unsaved_guard';
import { useUpdatePlanner } from '../api/update_planner';
import { PLANNER_DRAFT_FIELDS, planner_shape } from '../planner_form';
import { PlannerHeroCard } from './planner_hero_card';

type DetailTab = 'strategy' | 'workflow';
const TABS = [
  { value: 'strategy', label: 'Strategy Preamble', icon: 'description' },
  { value: 'workflow', label: 'Workflow Logic', icon: 'code' },
] as const;

export function planner_status(saveState: string, error: string | null): string {
  if (saveState === 'draft') return 'Draft planning changes are local until you deploy them.';
  if (saveState === 'saving') return 'Deploying planner strategy...';
  if (saveState === 'error') return 'Failed to deploy planner strategy.' + (error ? ' ' + error : '');
  return 'Planner strategy is synced.';
}

export function PlannerDetails({ planner, onClose }: { planner: Planner; onClose: () => void }) {
  const update = useUpdatePlanner();
  const [tab, setTab] = useState<DetailTab>('strategy');
  const record = useRecordDraft(planner, PLANNER_DRAFT_FIELDS);
  const draft = record.draft;
  const shape = planner_shape(draft.instructions ?? '', draft.code ?? '');
  const status = planner_status(record.saveState, record.error);
  const unsaved = useUnsavedGuard(record.dirty, {
    title: 'Discard unsaved changes?',
    text: 'This planner has edits that are not deployed; going on drops them.',
  });
  const save = () =>
    void record.save(
      ({ id, ...fields }) => update.mutateAsync({ planner: { ...fields, id } }),
      (d) => blank_name_problem(d.name, 'planner'),
    );
  return (
    <>
      <DetailsLayout
        hero={
          <PlannerHeroCard
            draft={draft}
            onChange={record.update}
            saveState={record.saveState}
            statusMessage={status}
            tokens={shape.strategy_token_count}
            branches={shape.logic_branch_count}
          />
        }
        metrics={[
          { label: 'Execution Domain', icon: 'route', value: draft.domain, tone: 'slate', caption: 'Primary routing lane' },
          {
            label: 'Strategy Lines',
            icon: 'description',
            value: String(shape.strategy_line_count),
            tone: 'slate',
            caption: 'Preamble depth',
          },
          {
            label: 'Logic Blocks',
            icon: 'account_tree',
            value: String(shape.logic_branch_count),
            tone: 'slate',
            caption: 'Code decision branches',
          },
          {
            label: 'Runtime Model',
            icon: 'smart_toy',
            value: draft.model ?? 'default',
            tone: 'slate',
            caption: 'Primary planning model',
          },
        ]}
        tabs={TABS}
        activeTab={tab}
        onTab={setTab}
        work={
          tab === 'strategy' ? (
            <DetailsText
              caption="System Strategy Instructions"
              value={draft.instructions ?? ''}
              onValue={(instructions) => record.update({ instructions })}
              placeholder="Describe how this planner should classify requests, build steps, and escalate to supervisors..."
            />
          ) : (
            <DetailsText
              code
              caption="Workflow Logic (Modular Script)"
              value={draft.code ?? ''}
              onValue={(code) => record.update({ code })}
              placeholder="// Define deterministic planning helpers, routing hints, or domain-specific orchestration logic..."
            />
          )
        }
        side={
          <>
            <SidePanelCard
              icon="alt_route"
              title="Routing Readout"
              items={[
                `This planner owns the ${draft.domain} lane and should keep routing deterministic before escalating to deeper orchestration.`,
              ]}
            />
            <SidePanelCard icon="insights" title="Workbench Status" items={[status]} />
            <SidePanelCard
              icon="stacked_line_chart"
              title="Planning Shape"
              items={[
                `Current draft has ${shape.strategy_token_count} strategy tokens and ${shape.logic_line_count} lines of logic, giving this planner a ${shape.execution_profile} execution profile.`,
              ]}
            />
          </>
        }
        barIcon="lan"
        barText={status}
        saveLabel="Save & Deploy Planner"
        onClose={() => unsaved.guard(onClose)}
        onSave={save}
        saving={record.saving}
        saveError={record.error}
      />
      {unsaved.dialog}
    </>
  );
}
