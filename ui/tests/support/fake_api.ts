// A fake of the program's JSON API for Vitest: it stands in for fetch, so the real client, query
// helpers and error banner run unchanged. Handlers answer by operation; every call is recorded.
import { vi } from 'vitest';
import type { ArgsOf, Operation, ResultOf } from '@/state/operations';

/** Answer a call with the API's error shape instead of a result. */
export class Failure {
  constructor(
    readonly message: string,
    readonly type = 'invalid_request',
    readonly status = 400,
  ) {}
}

type Answer<K extends Operation> = ResultOf<K> | Failure;
export type Handlers = { [K in Operation]?: (args: ArgsOf<K>) => Answer<K> | Promise<Answer<K>> };

export interface RecordedCall {
  operation: string;
  args: Record<string, unknown>;
}

export class FakeApi {
  readonly calls: RecordedCall[] = [];
  private handlers: Handlers;

  constructor(handlers: Handlers = {}) {
    this.handlers = { ...handlers };
  }

  on<K extends Operation>(operation: K, handler: NonNullable<Handlers[K]>): this {
    (this.handlers as Record<string, unknown>)[operation] = handler;
    return this;
  }

  callsOf(operation: Operation): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.operation === operation).map((c) => c.args);
  }

  readonly fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const url = new URL(String(input), 'http://127.0.0.1');
    const operation = url.pathname.replace(/^\/api\//, '');
    const args = init?.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : {};
    this.calls.push({ operation, args });
    const handler = (this.handlers as Record<string, ((a: unknown) => unknown) | undefined>)[operation];
    if (!handler) return errorResponse(new Failure(`unknown operation '${operation}'`, 'not_found', 404));
    const answer = await handler(args);
    if (answer instanceof Failure) return errorResponse(answer);
    return new Response(JSON.stringify(answer), { status: 200, headers: { 'Content-Type': 'application/json' } });
  };

  /** Replaces the global fetch until vi.unstubAllGlobals(). */
  install(): this {
    vi.stubGlobal('fetch', this.fetch);
    return this;
  }
}

function errorResponse(failure: Failure): Response {
  const body = { error: { message: failure.message, type: failure.type, code: failure.status } };
  return new Response(JSON.stringify(body), { status: failure.status, headers: { 'Content-Type': 'application/json' } });
}

/** A promise the test settles by hand: holds an answer back to order concurrent calls. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
