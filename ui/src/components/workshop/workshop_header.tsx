// The header of a workshop page: icon tile, title, subtitle, the grid's filter field and the
// button that opens the create dialog.
import { Icon } from '../icon';
import { Button } from '../button';
import { Card } from '../card';
import { TextField } from '../text_field';

export interface WorkshopHeaderProps {
  icon: string;
  title: string;
  subtitle: string;
  filterPlaceholder: string;
  filter: string;
  onFilter: (text: string) => void;
  createLabel: string;
  onCreate: () => void;
}

export function WorkshopHeader({
  icon,
  title,
  subtitle,
  filterPlaceholder,
  filter,
  onFilter,
  createLabel,
  onCreate,
}: WorkshopHeaderProps) {
  return (
    <header className="flex shrink-0 items-center justify-between gap-6 px-8 pb-6 pt-8 animate-fade-in">
      <div className="flex items-center gap-4">
        <Card className="flex h-12 w-12 items-center justify-center">
          <Icon name={icon} size={24} colour="var(--color-brand-blue)" />
        </Card>
        <div>
          <h1 className="text-2xl font-black tracking-tight text-slate-900">{title}</h1>
          <p className="text-xs font-bold uppercase tracking-wider text-slate-400">{subtitle}</p>
        </div>
      </div>
      <div className="flex items-center gap-3">
        <TextField
          icon="search"
          size="lg"
          width="w-64"
          type="text"
          value={filter}
          placeholder={filterPlaceholder}
          aria-label={filterPlaceholder}
          onChange={(e) => onFilter(e.target.value)}
        />
        <Button
          variant="bare"
          onClick={onCreate}
          className="flex items-center gap-2 rounded-xl bg-brand-blue px-5 py-2.5 text-xs font-bold uppercase tracking-wider text-white shadow-md shadow-blue-100 hover:bg-blue-500 active:scale-95"
        >
          <Icon name="add" size={16} />
          {createLabel}
        </Button>
      </div>
    </header>
  );
}
