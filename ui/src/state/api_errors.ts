// Failed calls, gathered in one place: the query client reports every failed query and mutation
// here (unless its meta says `quiet`), and the error banner shows them until the user dismisses
// them. A failure that repeats while shown (a polled resource) is counted, not listed again.
import { ApiError } from './api_client';

export interface ShownError {
  id: number;
  message: string;
  operation: string | null;
  count: number;
}

export class ApiErrorStore {
  private errors: readonly ShownError[] = [];
  private nextId = 1;
  private listeners = new Set<() => void>();

  report(error: unknown, operation?: string): void {
    const message = error instanceof Error ? error.message : String(error);
    const op = operation ?? (error instanceof ApiError ? error.operation : null);
    const same = this.errors.find((e) => e.message === message && e.operation === op);
    this.errors = same
      ? this.errors.map((e) => (e === same ? { ...e, count: e.count + 1 } : e))
      : [...this.errors, { id: this.nextId++, message, operation: op, count: 1 }];
    this.emit();
  }

  dismiss(id: number): void {
    this.errors = this.errors.filter((e) => e.id !== id);
    this.emit();
  }

  clear(): void {
    this.errors = [];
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
