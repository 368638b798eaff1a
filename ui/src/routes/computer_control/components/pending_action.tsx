// The action the gate holds, with Approve and Reject (only Reject once approved: it has not run
// yet); or a note that none is waiting.
import { useState } from 'react';
import { Button } from '@/components/button';
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import type { ApiError } from '@/state/api_client';
import type { ComputerSupervision } from '@/state/records';
import { useApproveComputerAction } from '../api/approve_computer_action';
import { useRejectComputerAction } from '../api/reject_computer_action';
import { Refusal } from './refusal';

export function PendingAction({ supervision: s }: { supervision: ComputerSupervision | undefined }) {
  const approve = useApproveComputerAction();
  const reject = useRejectComputerAction();
  const [refusal, setRefusal] = useState<string | null>(null);
  // Held: waiting for approval, or approved and not yet run (it can still be taken back).
  const approved = s?.approval_state === 'approved_once';
  if (s === undefined || !(s.approval_state === 'pending' || approved) || s.pending_token === '') {
    return (
      <Card look="dashed" className="p-4" data-no-pending>
        <Caption>Pending Approval</Caption>
        <p className="mt-2 text-sm text-slate-500">
          No action is waiting right now. Leave this page open when using approval mode so you can review the next step quickly.
        </p>
      </Card>
    );
  }
  return (
    // Blue like the approval session, so the held action stands out from the cards around it.
    <Card className="border-blue-200! bg-blue-50! p-4" data-pending-block data-approved={approved || undefined}>
      <Caption className="text-blue-600!">Pending Approval</Caption>
      {/* The whole action, as approval binds to it: a long one scrolls, nothing is cut. */}
      <p
        className="custom-scrollbar mt-2 max-h-72 overflow-y-auto whitespace-pre-wrap font-mono text-sm text-blue-900 [overflow-wrap:anywhere]"
        data-pending-action
      >
        {s.pending_action}
      </p>
      {approved && (
        <p className="mt-2 text-xs font-semibold text-blue-700" data-approved-note>
          Approved: it runs when Kelvarin next asks for it. No other action can wait until then.
        </p>
      )}
      <div className="mt-3 flex flex-wrap gap-2">
        {!approved && (
          <Button
            variant="primary"
            icon="task_alt"
            disabled={approve.isPending}
            onClick={() =>
              approve.mutate(
                { token: s.pending_token },
                { onSuccess: () => setRefusal(null), onError: (error: ApiError) => setRefusal(error.message) },
              )
            }
          >
            Approve Next Action
          </Button>
        )}
        {/* The token of the action shown: a page that has not caught up yet rejects nothing else. */}
        <Button icon="cancel" disabled={reject.isPending} onClick={() => reject.mutate({ token: s.pending_token })}>
          Reject Pending Action
        </Button>
      </div>
      <div className="mt-2">
        <Refusal of="approve" text={refusal} />
      </div>
    </Card>
  );
}
