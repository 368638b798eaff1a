// The Supervisors workshop: a filtered grid of supervisor cards, the deploy/edit dialog, and the
// details view of the selected supervisor.
import { useState } from 'react';
import type { Supervisor } from '@/state/records';
import { WorkshopHeader } from '@/components/workshop/workshop_header';
import { WorkshopBody } from '@/components/workshop/workshop_grid';
import { blank_name_problem, filter_records } from '@/components/workshop/workshop_text';
import { useWorkshopDialog } from '@/components/workshop/use_workshop_dialog';
import { SupervisorCard } from './components/supervisor_card';
import { SupervisorModal } from './components/supervisor_modal';
import { SupervisorDetails } from './components/supervisor_details';
import {
  form_from_supervisor,
  new_supervisor_form,
  save_error_text,
  supervisor_fields,
  type SupervisorForm,
} from './supervisor_form';
import { useCreateSupervisor } from './api/create_supervisor';
import { useDeleteSupervisor } from './api/delete_supervisor';
import { useSupervisors } from './api/list_supervisors';
import { useUpdateSupervisor } from './api/update_supervisor';

export function SupervisorsWorkshop() {
  const [filter, setFilter] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const dialog = useWorkshopDialog<Supervisor, SupervisorForm>((editing) =>
    editing ? form_from_supervisor(editing) : new_supervisor_form(),
  );
  const list = useSupervisors();
  const remove = useDeleteSupervisor();
  const create = useCreateSupervisor();
  const update = useUpdateSupervisor();

  const save = () =>
    dialog.save(({ editing, form }) => {
      const blank = blank_name_problem(form.name, 'supervisor');
      if (blank) return blank;
      const fields = supervisor_fields(form, editing);
      if (!fields) return null;
      const write = editing
        ? update.mutateAsync({ supervisor: { ...fields, id: editing.id } })
        : create.mutateAsync({ supervisor: fields });
      return write.catch((error: unknown) => {
        throw save_error_text(error, fields.domain);
      });
    });

  const rows = list.data;
  const selected = selectedId === null ? undefined : rows?.find((s) => s.id === selectedId);
  return (
    <div className="flex h-full flex-col bg-slate-50/50" data-page="SupervisorsWorkshop">
      <WorkshopHeader
        icon="hub"
        title="Supervisors Workshop"
        subtitle="Fleet Orchestration Service"
        filterPlaceholder="Filter nodes..."
        filter={filter}
        onFilter={setFilter}
        createLabel="Deploy New Node"
        onCreate={() => dialog.open(null)}
      />
      <WorkshopBody
        details={selected && <SupervisorDetails supervisor={selected} onClose={() => setSelectedId(null)} />}
        grid={{
          records: rows && filter_records(rows, filter),
          loadError: list.isError ? list.error.message : null,
          onRetry: () => void list.refetch(),
          keyOf: (s) => s.id,
          renderCard: (s) => (
            <SupervisorCard
              supervisor={s}
              onSelect={() => setSelectedId(s.id)}
              onEdit={() => dialog.open(s)}
              onDelete={() => remove.mutate({ supervisor_id: s.id })}
            />
          ),
          emptyTitle: 'No supervisors found',
          emptyText: 'Try adjusting your search or deploy a new supervisor.',
          errorTitle: 'Supervisors could not be loaded.',
        }}
      />
      {dialog.modal && <SupervisorModal {...dialog.modal} onSave={() => void save()} />}
    </div>
  );
}
