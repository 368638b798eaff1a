// The one client of the program's JSON API: POST /api/<operation> with named arguments. The access
// cookie travels by itself (same origin); 64-bit ids travel as decimal strings both ways.
import type { ArgsOf, Operation, ResultOf } from './operations';
import { page_words } from './error_words';

export type { Id } from './records';

/** The error shape every failed call answers with: {"error": {"message", "type", "code"}}. Its
 *  message is what the page says (see error_words); `detail` what the program said. */
export class ApiError extends Error {
  readonly detail: string;
  constructor(
    detail: string,
    readonly type: string,
    readonly status: number,
    readonly operation: string,
    /** The page's words when the caller has them already. */
    words?: string,
  ) {
    super(words ?? page_words(status, type, detail));
    this.detail = detail;
    this.name = 'ApiError';
  }
}

export async function call<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`/api/${operation}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'same-origin',
      body: JSON.stringify(args),
    });
  } catch (cause) {
    throw new ApiError(String(cause), 'unreachable', 0, operation);
  }
  const text = await response.text();
  let body: unknown = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    throw new ApiError(text.slice(0, 200), 'invalid_response', response.status, operation);
  }
  if (!response.ok) {
    const error = (body as { error?: { message?: string; type?: string } } | null)?.error;
    throw new ApiError(error?.message ?? response.statusText, error?.type ?? 'unknown', response.status, operation);
  }
  return body as T;
}

/** Arguments of an operation: may be left out when it takes none. */
export type OpArgs<K extends Operation> = Record<string, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** `call` typed by the operation map. */
export function callOp<K extends Operation>(operation: K, ...args: OpArgs<K>): Promise<ResultOf<K>> {
  return call<ResultOf<K>>(operation, (args[0] ?? {}) as Record<string, unknown>);
}
