// An on/off switch: the track and the knob take their classes from the flag.
export const SWITCH_TRACK = { on: 'bg-brand-blue', off: 'bg-slate-200' } as const;
export const SWITCH_KNOB = { on: 'translate-x-5', off: 'translate-x-0' } as const;

export function Switch({
  checked,
  onChange,
  label,
  disabled = false,
}: {
  checked: boolean;
  onChange: (next: boolean) => void;
  label: string;
  disabled?: boolean;
}) {
  const state = checked ? 'on' : 'off';
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={`relative inline-flex h-6 w-11 shrink-0 cursor-pointer items-center rounded-full p-0.5 transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${SWITCH_TRACK[state]}`}
    >
      <span className={`inline-block h-5 w-5 rounded-full bg-white shadow transition-transform ${SWITCH_KNOB[state]}`} />
    </button>
  );
}
