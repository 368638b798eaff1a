// The close and save buttons at the foot of a workshop dialog or details view. The save waits
// while a save is pending and while the page says the draft cannot be stored (and why).
import { Icon } from '../icon';
import { Button } from '../button';

export interface SaveActionsProps {
  closeLabel: string;
  onClose: () => void;
  saveLabel: string;
  saveIcon: string;
  onSave: () => void;
  saving: boolean;
  blocked?: string | null;
  closeClassName: string;
  padding: string;
}

export function SaveActions({
  closeLabel,
  onClose,
  saveLabel,
  saveIcon,
  onSave,
  saving,
  blocked,
  closeClassName,
  padding,
}: SaveActionsProps) {
  return (
    <>
      {blocked && <span className="text-xs font-semibold text-amber-700">{blocked}</span>}
      <Button
        variant="bare"
        onClick={onClose}
        className={`rounded-xl text-xs font-bold uppercase tracking-widest ${padding} ${closeClassName}`}
      >
        {closeLabel}
      </Button>
      <Button
        variant="bare"
        onClick={onSave}
        disabled={saving || Boolean(blocked)}
        className={`flex items-center gap-2 rounded-xl bg-brand-blue text-xs font-bold uppercase tracking-widest text-white shadow-lg shadow-blue-100 hover:bg-blue-500 active:scale-95 disabled:cursor-not-allowed disabled:opacity-50 ${padding}`}
      >
        <Icon name={saveIcon} size={16} />
        {saveLabel}
      </Button>
    </>
  );
}
