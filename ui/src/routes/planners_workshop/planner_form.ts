// The planner dialog's fields, the drafts the details view compares, and the figures it shows
// about a draft (lines, tokens, decision branches).
import type { PlannerFields } from '@/state/operations';
import type { Planner } from '@/state/records';
import { count_lines } from '@/components/highlight';

export interface PlannerForm {
  name: string;
  description: string;
  domain: string;
  instructions: string;
  code: string;
}

export const EMPTY_PLANNER_FORM: PlannerForm = { name: '', description: '', domain: '', instructions: '', code: '' };

export function form_from_planner(p: Planner): PlannerForm {
  return {
    name: p.name,
    description: p.description ?? '',
    domain: p.domain,
    instructions: p.instructions ?? '',
    code: p.code ?? '',
  };
}

/** What the dialog stores: its five texts; model and version stay those of the edited planner
 *  (none for a new one: the server takes the default chat model and version). */
export function planner_fields(form: PlannerForm, editing: Planner | null): PlannerFields {
  return { ...form, model: editing?.model ?? null, version: editing?.version ?? null };
}

export const PLANNER_DRAFT_FIELDS = [
  'name',
  'description',
  'instructions',
  'model',
  'domain',
  'version',
  'code',
] as const satisfies ReadonlyArray<keyof Planner>;

export interface PlannerShape {
  strategy_line_count: number;
  logic_line_count: number;
  strategy_token_count: number;
  logic_branch_count: number;
  execution_profile: 'deeper' | 'lighter';
}

const BRANCH = /^(fn|if|match|for|while) /;

export function planner_shape(instructions: string, code: string): PlannerShape {
  const logic_line_count = Math.max(1, count_lines(code));
  return {
    strategy_line_count: Math.max(1, count_lines(instructions)),
    logic_line_count,
    strategy_token_count: instructions.split(/\s+/u).filter((t) => t !== '').length,
    logic_branch_count: code.split('\n').filter((line) => BRANCH.test(line.replace(/^\s+/u, ''))).length,
    execution_profile: logic_line_count >= 31 ? 'deeper' : 'lighter',
  };
}
