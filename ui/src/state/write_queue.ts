// The serial write queue of one record. Edits are saved field by field: one save at a time, and
// the edits made while it runs wait and go together in the next one, each field with its latest
// value. A save carries only the fields that were edited, so it never overwrites another field;
// a failed save keeps its fields for the next one unless newer edits replaced them.
export type Patch = Record<string, unknown>;
/** `patch`: the fields to store now. `earlier`: what earlier saves of this queue stored, for an
 *  operation that writes the whole record from a copy that may not have been refetched yet:
 *  send `{ ...record, ...earlier, ...patch }`. */
export type SaveFn = (patch: Patch, earlier: Patch) => Promise<unknown>;
export type WriteState = 'synced' | 'saving' | 'error';

export class WriteQueue {
  private pending = new Map<string, unknown>();
  private stored: Patch = {};
  private inFlight: Patch | null = null;
  private failure: unknown = null;
  private listeners = new Set<() => void>();
  private idleWaiters: Array<() => void> = [];
  private version = 0;

  constructor(
    private save: SaveFn,
    private onError: (error: unknown) => void = () => {},
  ) {}

  /** Uses `save` for the next writes (the latest closure of the component that owns it). */
  setSave(save: SaveFn, onError?: (error: unknown) => void): void {
    this.save = save;
    if (onError) this.onError = onError;
  }

  set(field: string, value: unknown): void {
    this.pending.set(field, value);
    this.changed();
    this.pump();
  }

  /** Queues the fields together (one save) for a page that stores on request; resolves once
   *  they are stored, or rejects with the failure that kept one of them waiting. */
  async store(patch: Patch): Promise<void> {
    const fields = Object.keys(patch);
    if (fields.length === 0) return;
    for (const field of fields) this.pending.set(field, patch[field]);
    this.changed();
    this.pump();
    await this.idle();
    if (fields.some((field) => this.busy(field))) throw this.failure;
  }

  /** True while `field` (or, without one, any field) has an edit not yet stored. */
  busy(field?: string): boolean {
    if (field === undefined) return this.pending.size > 0 || this.inFlight !== null;
    return this.pending.has(field) || (this.inFlight !== null && Object.hasOwn(this.inFlight, field));
  }

  state(): WriteState {
    if (this.inFlight || this.pending.size > 0) return this.failure && !this.inFlight ? 'error' : 'saving';
    return this.failure ? 'error' : 'synced';
  }

  /** Sends the edits that a failed save left waiting. */
  retry(): void {
    this.failure = null;
    this.changed();
    this.pump();
  }

  /** Resolves once nothing is waiting or in flight (or the waiting edits failed). */
  idle(): Promise<void> {
    if (!this.inFlight && (this.pending.size === 0 || this.failure)) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Changes whenever busy() or state() may have changed. */
  readonly snapshot = (): number => this.version;

  private pump(): void {
    if (this.inFlight || this.pending.size === 0) return;
    const patch = Object.fromEntries(this.pending);
    this.pending.clear();
    this.inFlight = patch;
    this.changed();
    let request: Promise<unknown>;
    try {
      request = Promise.resolve(this.save(patch, { ...this.stored }));
    } catch (error) {
      request = Promise.reject(error);
    }
    request.then(
      () => {
        this.stored = { ...this.stored, ...patch };
        this.failure = null;
        this.finish(true);
      },
      (error: unknown) => {
        // Edits made during the failed save are new: they go at once, with the failed fields.
        // Without them the failed fields wait for the next edit or retry(), not in a loop.
        const newer = this.pending.size > 0;
        // Fields edited again since keep their newer value.
        for (const [field, value] of Object.entries(patch)) {
          if (!this.pending.has(field)) this.pending.set(field, value);
        }
        this.failure = error;
        this.onError(error);
        this.finish(newer);
      },
    );
  }

  private finish(sendNext: boolean): void {
    this.inFlight = null;
    this.changed();
    if (sendNext) this.pump();
    if (!this.inFlight) {
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      waiters.forEach((resolve) => resolve());
    }
  }

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }
}
