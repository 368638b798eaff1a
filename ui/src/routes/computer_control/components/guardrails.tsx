// The supervision policy: mode, action cap, time-out and allowlist, each stored as a setting.
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Badge } from '@/components/badge';
import { Card } from '@/components/card';
import { DraftField } from '@/components/draft_field';
import type { ApiError } from '@/state/api_client';
import { SelectField, TextArea } from '@/components/text_field';
import { invalidate } from '@/state/queries';
import { useWriteQueue } from '@/state/use_draft';
import { supervisionChanged } from '../api/load_computer_supervision';
import { saveSettings, useSaveSetting } from '../api/save_setting';
import { MODE_OPTIONS } from '../logic/presentation';
import { GuardField } from './guard_field';
import { GuardNumber } from './guard_number';
import { Refusal } from './refusal';

export const MODE_SELECT_ID = 'computer-supervision-mode';

// The numeric guards, with the value the program uses while none is stored.
const GUARD_NUMBERS = [
  {
    label: 'Maximum Actions Per Session',
    help: 'Prevents long runaway sessions on the desktop.',
    setting: 'computer_supervision_max_actions',
    fallback: '25',
    min: 1,
    max: 200,
    refusal: 'Maximum actions per session must be a whole number of at least 1.',
  },
  {
    label: 'Session Timeout (ms)',
    help: 'Automatic stop window for broad computer-control sessions.',
    setting: 'computer_supervision_session_timeout_ms',
    fallback: '600000',
    min: 10000,
    step: 10000,
    refusal: 'Session timeout must be a whole number of milliseconds, at least 10000 (10 seconds).',
  },
] as const;

const ALLOWLIST_PLACEHOLDER = 'One app, title keyword, or process per line...';

export function Guardrails({
  stored,
  mode,
  allowlist,
  loaded,
}: {
  stored: Record<string, string>;
  mode: string;
  allowlist: string;
  loaded: boolean;
}) {
  // The allowlist goes through a serial queue, so the latest edit is the one that stays. A refused
  // save stays in the field with the reason under it, and goes again with the next edit.
  const client = useQueryClient();
  const [allowlistRefusal, setAllowlistRefusal] = useState<string | null>(null);
  const queue = useWriteQueue(
    'computer_policy',
    async (patch) => {
      await saveSettings(patch);
      setAllowlistRefusal(null);
      await invalidate(client, supervisionChanged());
    },
    (error) => setAllowlistRefusal(error instanceof Error ? error.message : String(error)),
  );
  const [modeRefusal, setModeRefusal] = useState<string | null>(null);
  const save = useSaveSetting({ quiet: true });
  const known = MODE_OPTIONS.some((o) => o.value === mode);
  return (
    <Card large className="p-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-black text-slate-900">Session Guardrails</h2>
          <p className="mt-1 text-sm text-slate-500">Choose how much autonomy Kelvarin gets before touching the desktop.</p>
        </div>
        <Badge label="Policy Backed" />
      </div>
      <div className="mt-5 grid gap-5 md:grid-cols-2">
        <GuardField label="Supervision Mode" help="Start with approval mode until the operator surface is fully trusted.">
          <SelectField
            id={MODE_SELECT_ID}
            value={mode}
            data-field="computer_supervision_mode"
            onChange={(e) =>
              save.mutate(
                { key: 'computer_supervision_mode', value: e.target.value },
                { onSuccess: () => setModeRefusal(null), onError: (error: ApiError) => setModeRefusal(error.message) },
              )
            }
          >
            {!known && <option value={mode}>{mode}</option>}
            {MODE_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </SelectField>
          <Refusal of="computer_supervision_mode" text={modeRefusal} />
        </GuardField>
        {GUARD_NUMBERS.map(({ fallback, ...guard }) => (
          <GuardNumber key={guard.setting} {...guard} stored={stored[guard.setting] ?? fallback} />
        ))}
        <GuardField
          label="Allowed Apps / Windows"
          help={
            <>
              Use one line per app or keyword, for example <code>chrome.exe</code> or <code>Visual Studio Code</code>.
            </>
          }
        >
          {loaded ? (
            <DraftField
              multiline
              queue={queue}
              field="computer_supervision_allowlist"
              stored={allowlist}
              className="min-h-[120px]"
              placeholder={ALLOWLIST_PLACEHOLDER}
            />
          ) : (
            <TextArea className="min-h-[120px]" disabled placeholder={ALLOWLIST_PLACEHOLDER} />
          )}
          <Refusal of="computer_supervision_allowlist" text={allowlistRefusal} />
        </GuardField>
      </div>
    </Card>
  );
}
