import { Button } from '@/components/button';
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';

// The welcome card of a conversation with nothing to show; a suggestion fills the composer only.
const SUGGESTIONS = [
  { title: 'Research something', prompt: 'Find the top three AI agent reliability practices and summarize them with evidence.' },
  { title: 'Plan a workflow', prompt: 'Create a workflow plan for a daily website monitoring task with traceability.' },
  { title: 'Use a tool', prompt: 'Generate a simple bar chart from the values 4, 8, and 12 with labels A, B, and C.' },
] as const;

export function EmptyConversationState({ on_suggestion }: { on_suggestion: (text: string) => void }) {
  return (
    <Card large className="empty-conversation p-8">
      <Caption>Mission Control</Caption>
      <h2 className="mt-2 text-2xl font-bold text-slate-900">Start a conversation and let Kelvarin route the work.</h2>
      <p className="mt-3 text-sm text-slate-500">
        Chat is the front door. The orchestrator decides whether your request should stay conversational, go to a single domain,
        or expand into a multi-step execution run with traceability.
      </p>
      <div className="mt-6 grid grid-cols-1 gap-3 md:grid-cols-3">
        {SUGGESTIONS.map((s) => (
          <Button
            variant="bare"
            key={s.title}
            className="suggestion flex flex-col justify-start rounded-2xl border border-slate-200 bg-slate-50 p-4 text-left hover:border-blue-300 hover:bg-white"
            onClick={() => on_suggestion(s.prompt)}
          >
            <div className="text-xs font-bold uppercase text-slate-700">{s.title}</div>
            <div className="mt-2 text-sm text-slate-600">{s.prompt}</div>
          </Button>
        ))}
      </div>
    </Card>
  );
}
