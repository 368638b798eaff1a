import { Card } from '@/components/card';

export function SafetyNotes() {
  return (
    <Card large className="p-6">
      <h2 className="text-lg font-black text-slate-900">Safety Notes</h2>
      <ul className="mt-3 list-disc space-y-2 pl-5 text-sm text-slate-600">
        <li>Observe first. Let Kelvarin see and explain the next action before it gets a trusted session.</li>
        <li>Keep the allowlist narrow. Restrict the agent to specific apps or window titles.</li>
        <li>
          Treat emergency stop as the kill switch. If confidence drops or behavior looks wrong, stop the session immediately.
        </li>
        <li>Use the execution trace after every run. Broad desktop actions should always be auditable.</li>
      </ul>
    </Card>
  );
}
