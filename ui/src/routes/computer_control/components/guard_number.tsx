// A guard field: saved when the value is committed (leaving the field or Enter). A value that is
// not a whole number at or above the floor is refused here, in the program's own words, before
// any save; one the program refuses stays in the field with the reason under it too.
import { useState } from 'react';
import { TextField } from '@/components/text_field';
import type { ApiError } from '@/state/api_client';
import { useSaveSetting } from '../api/save_setting';
import { whole_number_at_least } from '../logic/guard_numbers';
import { GuardField } from './guard_field';
import { Refusal } from './refusal';

export function GuardNumber({
  label,
  help,
  setting,
  stored,
  refusal: words,
  ...limits
}: {
  label: string;
  help: string;
  setting: string;
  stored: string;
  /** Why a value below `min` (or not a whole number) cannot be kept. */
  refusal: string;
  min: number;
  max?: number;
  step?: number;
}) {
  const [draft, setDraft] = useState(stored);
  const [seen, setSeen] = useState(stored);
  const [refusal, setRefusal] = useState<string | null>(null);
  if (seen !== stored) {
    setSeen(stored);
    setDraft(stored);
    setRefusal(null);
  }
  const save = useSaveSetting({ quiet: true });
  const commit = () => {
    if (draft === stored && refusal === null) return;
    if (!whole_number_at_least(draft, limits.min)) {
      setRefusal(words);
      return;
    }
    save.mutate(
      { key: setting, value: draft },
      { onSuccess: () => setRefusal(null), onError: (error: ApiError) => setRefusal(error.message) },
    );
  };
  return (
    <GuardField label={label} help={help}>
      <TextField
        type="number"
        data-field={setting}
        value={draft}
        {...limits}
        invalid={refusal !== null}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
        }}
      />
      <Refusal of={setting} text={refusal} />
    </GuardField>
  );
}
