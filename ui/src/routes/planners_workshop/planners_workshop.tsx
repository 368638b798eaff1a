// The Planners workshop: a filtered grid of planner cards, the create/edit dialog, and the
// details view of the selected planner. Two planners for one domain are flagged, since routing
// takes only one of them.
import { Card } from '@/components/card';
import { useState } from 'react';
import type { Planner } from '@/state/records';
import { Icon } from '@/components/icon';
import { WorkshopHeader } from '@/components/workshop/workshop_header';
import { WorkshopBody } from '@/components/workshop/workshop_grid';
import { blank_name_problem, filter_records, shared_domains } from '@/components/workshop/workshop_text';
import { useWorkshopDialog } from '@/components/workshop/use_workshop_dialog';
import { PlannerCard } from './components/planner_card';
import { PlannerModal } from './components/planner_modal';
import { PlannerDetails } from './components/planner_details';
import { EMPTY_PLANNER_FORM, form_from_planner, planner_fields, type PlannerForm } from './planner_form';
import { useCreatePlanner } from './api/create_planner';
import { useDeletePlanner } from './api/delete_planner';
import { usePlanners } from './api/list_planners';
import { useUpdatePlanner } from './api/update_planner';

export function PlannersWorkshop() {
  const [filter, setFilter] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const dialog = useWorkshopDialog<Planner, PlannerForm>((editing) =>
    editing ? form_from_planner(editing) : EMPTY_PLANNER_FORM,
  );
  const list = usePlanners();
  const remove = useDeletePlanner();
  const create = useCreatePlanner();
  const update = useUpdatePlanner();

  const save = () =>
    dialog.save(({ editing, form }) => {
      const blank = blank_name_problem(form.name, 'planner');
      if (blank) return blank;
      const fields = planner_fields(form, editing);
      return editing ? update.mutateAsync({ planner: { ...fields, id: editing.id } }) : create.mutateAsync({ planner: fields });
    });

  const rows = list.data;
  const selected = selectedId === null ? undefined : rows?.find((p) => p.id === selectedId);
  const clashes = rows ? shared_domains(rows) : [];
  return (
    <div className="flex h-full flex-col bg-slate-50/50" data-page="PlannersWorkshop">
      <WorkshopHeader
        icon="architecture"
        title="Planners Workshop"
        subtitle="Domain Orchestration Service"
        filterPlaceholder="Filter planners..."
        filter={filter}
        onFilter={setFilter}
        createLabel="Initialize Planner"
        onCreate={() => dialog.open(null)}
      />
      {clashes.length > 0 && (
        <Card
          role="status"
          data-domain-clash=""
          look="warning"
          className="mx-8 mb-4 flex items-center gap-3 px-5 py-3 text-sm text-amber-800"
        >
          <Icon name="warning" size={18} />
          <span>
            More than one planner serves {clashes.map((d) => `"${d}"`).join(', ')}: routing uses only one planner per domain.
          </span>
        </Card>
      )}
      <WorkshopBody
        details={selected && <PlannerDetails planner={selected} onClose={() => setSelectedId(null)} />}
        grid={{
          records: rows && filter_records(rows, filter),
          loadError: list.isError ? list.error.message : null,
          onRetry: () => void list.refetch(),
          keyOf: (p) => p.id,
          renderCard: (p) => (
            <PlannerCard
              planner={p}
              onSelect={() => setSelectedId(p.id)}
              onEdit={() => dialog.open(p)}
              onDelete={() => remove.mutate({ planner_id: p.id })}
            />
          ),
          emptyTitle: 'No planners found',
          emptyText: 'Try adjusting your search or create a new planner.',
          errorTitle: 'Planners could not be loaded.',
        }}
      />
      {dialog.modal && <PlannerModal {...dialog.modal} onSave={() => void save()} />}
    </div>
  );
}
