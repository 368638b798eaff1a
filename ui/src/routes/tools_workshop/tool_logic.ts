// What the tools workshop works out from a tool and its page state.
import type { Id } from '@/state/api_client';
import type { Tool, ToolTestCase } from '@/state/records';

/** The test harness's form: a new case, or the saved case it was loaded from. */
export interface TestForm {
  caseName: string;
  input: string;
  expected: string;
  caseId: Id | null;
}

export const EMPTY_FORM: TestForm = { caseName: 'Default Case', input: '', expected: '', caseId: null };

/** The languages the tool executor runs (src/engine/utils/tool_language.h: "rust" and "native" both
 *  name an in-process tool); a new tool starts as the first. */
export const TOOL_LANGUAGES = ['python', 'rust', 'native'] as const;

export const SAFETY_OPTIONS = [
  { value: 'standard', label: 'Standard' },
  { value: 'high', label: 'High Risk' },
  { value: 'dangerous', label: 'Dangerous' },
] as const;

export const NO_GUARDRAIL = 'No intent guardrails configured.';

/** The editor holds code that differs from the stored code. */
export function is_draft(tool: Tool | undefined, editorCode: string): boolean {
  return tool !== undefined && editorCode !== tool.code;
}

/** The stored intent, even when empty; the notice when there is none. */
export function guardrail_text(tool: Tool | undefined): string {
  return tool?.required_intent ?? NO_GUARDRAIL;
}

export function safety_tone(level: string): 'amber' | 'red' | 'blue' {
  if (level === 'high') return 'amber';
  if (level === 'dangerous') return 'red';
  return 'blue';
}

/** The test panel's state pill: a run first, then a draft. */
export function test_pill(running: boolean, draft: boolean): { label: string; tone: string } {
  if (running) return { label: 'Running', tone: 'blue' };
  if (draft) return { label: 'Draft', tone: 'amber' };
  return { label: 'Ready', tone: 'emerald' };
}

/** The status line after loading a saved case. */
export function loaded_case_text(testCase: Pick<ToolTestCase, 'name' | 'last_status'>): string {
  const status = testCase.last_status == null ? '' : ` (${testCase.last_status})`;
  return `Loaded test case: ${testCase.name}${status}`;
}

/** The stored expectation: none when blank, else the text as typed. */
export function stored_expectation(typed: string): string | null {
  return typed.trim() === '' ? null : typed;
}
