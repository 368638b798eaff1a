// Failed calls, gathered in one place: the query client reports every failed query and mutation
// here (unless its meta says `quiet`), and the error banner shows them until the user dismisses
// them or moves on: to another page or conversation, or to an action that succeeds (`clear`). A
// failure that repeats while shown (a polled resource), or that several calls meet at once (the
// program is down), is one banner with a count: the same words are never listed twice.
import { ApiError } from './api_client';

/** What failed: a read of what the page shows, or an action of the user's. */
export type ErrorSource = 'read' | 'action';

export interface ShownError {
  id: number;
  message: string;
  operation: string | null;
  source: ErrorSource;
  count: number;
}

export class ApiErrorStore {
  private errors: readonly ShownError[] = [];
  private nextId = 1;
  private listeners = new Set<() => void>();

  report(error: unknown, operation?: string, source: ErrorSource = 'action'): void {
    const message = error instanceof Error ? error.message : String(error);
    const op = operation ?? (error instanceof ApiError ? error.operation : null);
    // The banner belongs to its latest failure: a read that still fails says so again when it is
    // next read, while one the page has let go of clears with the next action.
    const same = this.errors.find((e) => e.message === message);
    this.errors = same
      ? this.errors.map((e) => (e === same ? { ...e, count: e.count + 1, source } : e))
      : [...this.errors, { id: this.nextId++, message, operation: op, source, count: 1 }];
    this.emit();
  }

  /** A failed read the page has let go of (its record is gone): the banner stays, as the user's
   *  to read, and goes with the next action; nothing is counted again. */
  let_go(error: unknown): void {
    const message = error instanceof Error ? error.message : String(error);
    if (!this.errors.some((e) => e.message === message)) {
      this.report(error, undefined, 'action');
      return;
    }
    this.errors = this.errors.map((e) => (e.message === message ? { ...e, source: 'action' } : e));
    this.emit();
  }

  dismiss(id: number): void {
    this.errors = this.errors.filter((e) => e.id !== id);
    this.emit();
  }

  /** Every failure (another page or conversation), or only those of `source`: a new action puts
   *  the failed ones before it behind the user, while a read that failed still fails. */
  clear(source?: ErrorSource): void {
    const kept = source === undefined ? [] : this.errors.filter((e) => e.source !== source);
    if (kept.length === this.errors.length) return;
    this.errors = kept;
    this.emit();
  }

  readonly snapshot = (): readonly ShownError[] => this.errors;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private emit() {
    for (const listener of this.listeners) listener();
  }
}
