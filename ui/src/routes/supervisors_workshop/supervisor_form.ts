// The supervisor dialog's fields and how they become a stored supervisor, plus the test panel's
// report. Every field the dialog collects is stored; a model nobody picked stays none.
import type { Id } from '@/state/api_client';
import { program_message } from '@/state/error_words';
import type { SupervisorFields } from '@/state/operations';
import type { Supervisor } from '@/state/records';
import { parse_priority, utf8_length } from '@/components/workshop/workshop_text';

export interface SupervisorForm {
  name: string;
  description: string;
  domain: string;
  instructions: string;
  model: string;
  code: string;
  bypass_synthesizer: boolean;
  fast_path_keywords: string;
  verification_agent_id: Id | null;
  /** As typed; stored only once it reads as a 32-bit integer. */
  routing_priority: string;
  hide_evidence: boolean;
  report_style: string;
}

export const REPORT_STYLES = [
  { value: 'detailed', label: 'Detailed' },
  { value: 'concise', label: 'Concise' },
  { value: 'narrative', label: 'Narrative' },
] as const;

/** A failed write in words. The one refusal a user meets is a second supervisor for a domain;
 *  any other message is shown as the program gave it. */
export function save_error_text(error: unknown, domain: string): Error {
  const message = program_message(error);
  if (message.includes('UNIQUE constraint failed: supervisors.domain'))
    return new Error(`A supervisor for the domain '${domain}' already exists.`);
  return error instanceof Error ? error : new Error(message);
}

export const PRIORITY_HINT = 'Routing Priority must be a whole number from -2147483648 to 2147483647.';

export function new_supervisor_form(): SupervisorForm {
  return {
    name: '',
    description: '',
    domain: '',
    instructions: '',
    model: '',
    code: '',
    bypass_synthesizer: false,
    fast_path_keywords: '',
    verification_agent_id: null,
    routing_priority: '0',
    hide_evidence: false,
    report_style: 'detailed',
  };
}

export function form_from_supervisor(s: Supervisor): SupervisorForm {
  return {
    name: s.name,
    description: s.description ?? '',
    domain: s.domain,
    instructions: s.instructions ?? '',
    model: s.model ?? '',
    code: s.code ?? '',
    bypass_synthesizer: s.bypass_synthesizer,
    fast_path_keywords: s.fast_path_keywords ?? '',
    verification_agent_id: s.verification_agent_id,
    routing_priority: String(s.routing_priority),
    hide_evidence: s.hide_evidence,
    report_style: s.report_style ?? 'detailed',
  };
}

/** The fields to store, or null while the priority does not read as a number. `version` comes
 *  from the edited supervisor (none for a new one: the server gives its default version). */
export function supervisor_fields(form: SupervisorForm, editing: Supervisor | null): SupervisorFields | null {
  const priority = parse_priority(form.routing_priority);
  if (priority === null) return null;
  return {
    name: form.name,
    description: form.description,
    domain: form.domain,
    instructions: form.instructions,
    model: form.model === '' ? null : form.model,
    version: editing?.version ?? null,
    code: form.code,
    bypass_synthesizer: form.bypass_synthesizer,
    fast_path_keywords: form.fast_path_keywords,
    verification_agent_id: form.verification_agent_id,
    routing_priority: priority,
    hide_evidence: form.hide_evidence,
    report_style: form.report_style,
  };
}

/** A verification choice's value: an id above 0 as its plain decimal, anything else none. */
export function verification_choice(value: string): Id | null {
  if (!/^[+-]?[0-9]+$/.test(value)) return null;
  const n = BigInt(value);
  return n > 0n && n <= 9223372036854775807n ? n.toString() : null;
}

/** The verification agent's choices: none ("0"), then every agent. */
export function verification_options(agents: ReadonlyArray<{ id: Id; name: string }>, none: string) {
  return [{ value: '0', label: none }, ...agents.map((a) => ({ value: String(a.id), label: a.name }))];
}

/** The fields the details view edits and compares with the stored row. */
export const SUPERVISOR_DRAFT_FIELDS = [
  'name',
  'description',
  'instructions',
  'model',
  'domain',
  'code',
  'bypass_synthesizer',
  'fast_path_keywords',
  'verification_agent_id',
  'routing_priority',
  'hide_evidence',
  'report_style',
] as const satisfies ReadonlyArray<keyof Supervisor>;

/** The test panel's report. The code is neither checked nor run, and the status line says so. */
export function test_report(supervisor_id: Id, query: string, code: string): string {
  return [
    `// Supervisor #${supervisor_id} test run`,
    `// Query  : ${query}`,
    `// Code   : ${utf8_length(code)} bytes`,
    '// Status : not checked, not run (the code is stored only)',
    '// Runtime: Dispatching to agent pool...',
    '',
    '// → Wire crate::backend::test_supervisor() to see live output.',
  ].join('\n');
}
