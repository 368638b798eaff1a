// The workspace header: route and mode chips and the subtitle come from the selected run's
// decision event; the run chip follows the newest run.
import { colour_for, RUN_STATUS_TONES } from '@/components/colour_table';
import { humanize_label } from '@/components/labels';
import { read_json } from '@/components/json_text';
import { is_blank } from '@/components/text';

export type ChipTone = 'slate' | 'blue' | 'red' | 'green' | 'violet';

export interface DecisionSummary {
  route: string | null;
  mode: string | null;
  subtitle: string | null;
}

interface DecisionEvent {
  event_type: string;
  message: string | null;
  details: string | null;
}

const ROUTE_LABELS: Record<string, string> = {
  multi_step: 'Multi-Step',
  single_domain: 'Single Domain',
  direct_chat: 'Direct Chat',
};

export function decision_summary(events: readonly DecisionEvent[]): DecisionSummary {
  const event = events.find((e) => e.event_type === 'orchestration_decision');
  if (!event) return { route: null, mode: null, subtitle: null };
  const parsed = read_json(event.details);
  if (!parsed.ok) return { route: null, mode: null, subtitle: event.message };
  const value = parsed.value;
  const object = value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const text = (key: string) => {
    const v = Object.hasOwn(object, key) ? object[key] : undefined;
    return typeof v === 'string' ? v : null;
  };

  const route_key = text('route');
  let route =
    route_key === null ? null : Object.hasOwn(ROUTE_LABELS, route_key) ? ROUTE_LABELS[route_key] : humanize_label(route_key);
  const domain_key = text('domain');
  const domain = domain_key === null || is_blank(domain_key) || domain_key === 'null' ? null : humanize_label(domain_key);
  const mode_key = text('personality_mode');
  const reason = text('reason');
  if (route !== null && domain !== null && !route.includes(domain)) route = `${route}: ${domain}`;
  return {
    route,
    mode: mode_key === null ? null : humanize_label(mode_key),
    subtitle: reason !== null ? reason : event.message,
  };
}

export function run_chip(latest: { status: string } | null): { label: string; tone: ChipTone } {
  if (!latest) return { label: 'Trace idle', tone: 'slate' };
  return { label: `Run ${humanize_label(latest.status)}`, tone: colour_for(RUN_STATUS_TONES, latest.status) as ChipTone };
}

export function header_texts(has_conversation: boolean, subtitle: string | null): { label: string; subtitle: string } {
  return {
    label: has_conversation ? 'Conversation Workspace' : 'Ready to Start',
    subtitle:
      subtitle ??
      (has_conversation
        ? 'Send a message to route work through the orchestrator and capture the execution trace.'
        : 'Type anything below and Kelvarin will create a conversation automatically, route the request, and keep the run trace attached.'),
  };
}
