import { DEFAULT_VERSION, type Supervisor } from '@/state/records';
import { CardBadge, WorkshopCard } from '@/components/workshop/workshop_card';

export function SupervisorCard({
  supervisor: s,
  onSelect,
  onEdit,
  onDelete,
}: {
  supervisor: Supervisor;
  onSelect: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <WorkshopCard
      icon="hub"
      name={s.name}
      domain={s.domain}
      description={s.description}
      noDescription="No operational summary provided for this node."
      model={s.model ?? 'default'}
      badges={
        <>
          {s.bypass_synthesizer && <CardBadge className="bg-amber-50 text-amber-600">Direct</CardBadge>}
          <CardBadge className="bg-brand-blue/10 text-brand-blue">v{s.version ?? DEFAULT_VERSION}</CardBadge>
        </>
      }
      editTitle="Edit Infrastructure"
      deleteTitle="Terminate Node"
      onSelect={onSelect}
      onEdit={onEdit}
      onDelete={onDelete}
    />
  );
}
