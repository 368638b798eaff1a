import { DEFAULT_VERSION, type Planner } from '@/state/records';
import { CardBadge, WorkshopCard } from '@/components/workshop/workshop_card';

export function PlannerCard({
  planner: p,
  onSelect,
  onEdit,
  onDelete,
}: {
  planner: Planner;
  onSelect: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <WorkshopCard
      icon="architecture"
      name={p.name}
      domain={p.domain}
      description={p.description}
      noDescription="No strategy summary provided for this planner."
      model={p.model ?? 'default'}
      badges={<CardBadge className="bg-brand-blue/10 text-brand-blue">v{p.version ?? DEFAULT_VERSION}</CardBadge>}
      editTitle="Edit Planner"
      deleteTitle="Delete Planner"
      onSelect={onSelect}
      onEdit={onEdit}
      onDelete={onDelete}
    />
  );
}
