// The Supervisors workshop: a filtered grid of supervisor cards, the deploy/edit dialog, and the
// details view of the selected supervisor.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useOpMutation, useOpQuery, invalidate } from '@/state/queries';
import { callOp } from '@/state/api_client';
import type { Supervisor } from '@/state/records';
import { WorkshopHeader } from '@/components/workshop/workshop_header';
import { WorkshopGrid } from '@/components/workshop/workshop_grid';
import { filter_records } from '@/components/workshop/workshop_text';
import { SupervisorCard } from './components/supervisor_card';
import { SupervisorModal } from './components/supervisor_modal';
import { SupervisorDetails } from './components/supervisor_details';
import { form_from_supervisor, new_supervisor_form, supervisor_fields, type SupervisorForm } from './supervisor_form';

interface DialogState {
  editing: Supervisor | null;
  form: SupervisorForm;
}

export function SupervisorsWorkshop() {
  const client = useQueryClient();
  const [filter, setFilter] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const list = useOpQuery('list_supervisors', undefined, { meta: { quiet: true } });
  const remove = useOpMutation('delete_supervisor', { invalidates: ['list_supervisors'] });

  const open = (editing: Supervisor | null) => {
    setSaveError(null);
    setDialog({ editing, form: editing ? form_from_supervisor(editing) : new_supervisor_form() });
  };

  const save = async () => {
    if (!dialog || saving) return;
    const fields = supervisor_fields(dialog.form, dialog.editing);
    if (!fields) return;
    setSaving(true);
    setSaveError(null);
    try {
      if (dialog.editing) await callOp('update_supervisor', { supervisor: { ...fields, id: dialog.editing.id } });
      else await callOp('create_supervisor', { supervisor: fields });
      await invalidate(client, ['list_supervisors']);
      setDialog(null);
    } catch (e) {
      setSaveError(e instanceof Error ? e.message : String(e));
    } finally {
      setSaving(false);
    }
  };

  const rows = list.data;
  const selected = selectedId === null ? undefined : rows?.find((s) => s.id === selectedId);
  return (
    <div className="flex h-full flex-col bg-slate-50/50" data-page="supervisors">
      <WorkshopHeader
        icon="hub"
        title="Supervisors Workshop"
        subtitle="Fleet Orchestration Service"
        filterPlaceholder="Filter nodes..."
        filter={filter}
        onFilter={setFilter}
        createLabel="Deploy New Node"
        onCreate={() => open(null)}
      />
      <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto">
        {selected ? (
          <SupervisorDetails supervisor={selected} onClose={() => setSelectedId(null)} />
        ) : (
          <div className="px-8">
            <WorkshopGrid
              records={rows && filter_records(rows, filter)}
              loadError={list.isError ? list.error.message : null}
              onRetry={() => void list.refetch()}
              keyOf={(s) => s.id}
              renderCard={(s) => (
                <SupervisorCard supervisor={s} onSelect={() => setSelectedId(s.id)} onEdit={() => open(s)} onDelete={() => remove.mutate({ supervisor_id: s.id })} />
              )}
              emptyTitle="No supervisors found"
              emptyText="Try adjusting your search or deploy a new supervisor."
              errorTitle="Supervisors could not be loaded."
            />
          </div>
        )}
      </div>
      {dialog && (
        <SupervisorModal
          editing={dialog.editing}
          form={dialog.form}
          onForm={(patch) => setDialog((d) => d && { ...d, form: { ...d.form, ...patch } })}
          onClose={() => setDialog(null)}
          onSave={() => void save()}
          saving={saving}
          error={saveError}
        />
      )}
    </div>
  );
}
