// One setting per row: its label and line on the left, its control on the right. Each control
// saves its setting when the value is committed; a refused value stays in the field with the
// reason under it.
import { Caption } from '@/components/caption';
import { useId, useState, type ReactNode } from 'react';
import { ModelSelect } from '@/components/model_select';
import { NamedBy, TextField } from '@/components/text_field';
import type { ApiError } from '@/state/api_client';
import { useSaveSetting } from '../api/save_setting';

export function SettingRow({ label, line, children }: { label: string; line: string; children: ReactNode }) {
  const caption = useId();
  return (
    <div className="mt-5 flex flex-col gap-3 border-t border-slate-100 pt-5 sm:flex-row sm:items-center sm:justify-between">
      <div className="min-w-0">
        <p id={caption} className="text-sm font-bold text-slate-900">
          {label}
        </p>
        <p className="text-xs text-slate-500">{line}</p>
      </div>
      <div className="shrink-0">
        <NamedBy by={caption}>{children}</NamedBy>
      </div>
    </div>
  );
}

/** A setting's save: one at a time through the mutation, the refusal kept for its field. */
function useSettingSave(setting: string) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const save = useSaveSetting();
  const commit = (value: string) =>
    save.mutate(
      { key: setting, value },
      { onSuccess: () => setRefusal(null), onError: (error: ApiError) => setRefusal(error.message) },
    );
  return { refusal, setRefusal, commit };
}

function Refusal({ setting, text }: { setting: string; text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="max-w-[18rem] text-right text-xs font-semibold text-red-600" data-refusal={setting}>
      {text}
    </p>
  );
}

export function ModelSetting({
  setting,
  value,
  models,
}: {
  setting: string;
  value: string;
  models: readonly string[] | undefined;
}) {
  const { refusal, commit } = useSettingSave(setting);
  return (
    <div className="flex flex-col items-end gap-1">
      <ModelSelect data-field={setting} models={models} value={value} onChange={commit} />
      <Refusal setting={setting} text={refusal} />
    </div>
  );
}

// Saved when the value is committed (leaving the field or Enter).
export function NumberSetting({
  setting,
  stored,
  unit,
  ...limits
}: {
  setting: string;
  stored: string;
  unit: string;
  min: number;
  max: number;
  step?: number;
}) {
  const [draft, setDraft] = useState(stored);
  const [seen, setSeen] = useState(stored);
  const { refusal, setRefusal, commit } = useSettingSave(setting);
  if (seen !== stored) {
    setSeen(stored);
    setDraft(stored);
    setRefusal(null);
  }
  const save = () => {
    if (draft !== stored || refusal !== null) commit(draft);
  };
  return (
    <div className="flex flex-col items-end gap-1">
      <div className="flex items-center gap-2">
        <TextField
          type="number"
          data-field={setting}
          width="w-32"
          invalid={refusal !== null}
          value={draft}
          {...limits}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => {
            if (e.key === 'Enter') save();
          }}
        />
        <Caption as="span" look="heading" size="xs">
          {unit}
        </Caption>
      </div>
      <Refusal setting={setting} text={refusal} />
    </div>
  );
}
