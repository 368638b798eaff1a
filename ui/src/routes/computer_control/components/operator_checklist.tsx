// What an operator should have in place before a trusted session, ticked from the stored policy.
import { Caption } from '@/components/caption';
import { Card } from '@/components/card';
import { ChecklistItem } from '@/components/checklist_item';

export function OperatorChecklist({ mode, entries, approval }: { mode: string; entries: number; approval: string }) {
  return (
    <Card large className="p-6">
      <Caption>Operator Checklist</Caption>
      <h2 className="mt-2 text-lg font-black text-slate-900">Before trusting takeover</h2>
      <div className="mt-4 flex flex-col gap-3">
        <ChecklistItem
          title="Use approval mode first"
          detail="Start with explicit approvals until the task pattern is predictable."
          done={mode === 'approval_required'}
        />
        <ChecklistItem
          title="Keep an allowlist"
          detail="Restrict computer actions to specific apps or windows."
          done={entries > 0}
        />
        <ChecklistItem
          title="Review pending action"
          detail="Never approve blindly; inspect the exact action summary first."
          done={approval !== 'pending'}
        />
        <ChecklistItem
          title="Know the kill switch"
          detail="Emergency Stop should always remain the fallback if behavior drifts."
          done
        />
      </div>
    </Card>
  );
}
