// Mode and session disagree: the fix, with the name of the control that makes it. A mode fix names
// the select as its label, so a click on the name takes the user there.
import { Card } from '@/components/card';
import type { PostureConflict } from '../logic/presentation';
import { MODE_SELECT_ID } from './guardrails';

export function ConflictNote({ conflict }: { conflict: PostureConflict }) {
  return (
    <Card role="note" data-posture-conflict={conflict.control} className="mt-3 px-3 py-2 text-sm text-amber-800">
      {conflict.fix}{' '}
      {conflict.control === 'mode' ? (
        <label htmlFor={MODE_SELECT_ID} className="cursor-pointer font-bold underline">
          Supervision Mode is under Session Guardrails.
        </label>
      ) : (
        <span className="font-bold">The button is below.</span>
      )}
    </Card>
  );
}
