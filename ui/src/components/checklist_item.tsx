// A checklist row: a round marker (a check when done, an exclamation mark otherwise), a title and
// a detail line. The Computer and Settings pages show their readiness lists with it.
import { Icon } from './icon';

export const CHECKLIST_MARKER = {
  done: 'border-emerald-200 bg-emerald-50 text-emerald-600',
  open: 'border-amber-200 bg-amber-50 text-amber-700',
} as const;

export function ChecklistItem({ title, detail, done }: { title: string; detail: string; done: boolean }) {
  return (
    <div className="flex items-start gap-3" data-checklist-item={title} data-done={done ? 'true' : 'false'}>
      <span
        className={
          'mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded-full border ' +
          CHECKLIST_MARKER[done ? 'done' : 'open']
        }
      >
        <Icon name={done ? 'check' : 'priority_high'} size={14} />
      </span>
      <div className="min-w-0">
        <p className="text-sm font-semibold text-slate-900">{title}</p>
        <p className="text-xs text-slate-500">{detail}</p>
      </div>
    </div>
  );
}
