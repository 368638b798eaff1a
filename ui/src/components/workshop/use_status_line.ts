// A workshop page's one status line. An action writes what it is doing, then what came of it; a
// failure shows there with its message, where the user acted.
import { useState } from 'react';

export interface StatusLine {
  text: string;
  set: (text: string) => void;
  /** Runs `action`; shows `done` (unless null, or the action answered NOTHING_DONE) once it
   *  succeeded, else `failed` and the message. */
  report: (action: () => Promise<unknown>, done: string | null, failed: string) => Promise<boolean>;
}

/** What an action answers when it found nothing to do: the status line stays as it is. */
export const NOTHING_DONE = Symbol('nothing done');

export function error_message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function failure_text(failed: string, error: unknown): string {
  return `${failed}: ${error_message(error)}`;
}

export function useStatusLine(initial: string): StatusLine {
  const [text, set] = useState(initial);
  const report = async (action: () => Promise<unknown>, done: string | null, failed: string) => {
    let answer: unknown;
    try {
      answer = await action();
    } catch (error) {
      set(failure_text(failed, error));
      return false;
    }
    if (done !== null && answer !== NOTHING_DONE) set(done);
    return true;
  };
  return { text, set, report };
}
