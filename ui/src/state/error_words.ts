// What a failed call says on the page: the program's known refusals in the page's own words,
// never an operation's name or a record's id. A record that is gone (404) was deleted elsewhere;
// a value the program refused (400) is said as the program said it, in words; a clash with
// another record (a name or domain that must be unique) says which kind.

// "conversation 7539 does not exist", "work item 12 no longer exists", "version 3 of agent 4 …"
const GONE = /^([a-z][a-z ]*?) '?[^ ]*'? ?(?:of [a-z ]+ \d+ )?(?:does not exist|no longer exists)/;
const UNIQUE = /UNIQUE constraint failed: ([a-z_]+)\.([a-z_]+)/;

const SINGULAR: Record<string, string> = {
  agents: 'agent',
  tools: 'tool',
  supervisors: 'supervisor',
  planners: 'planner',
  workflows: 'workflow',
  conversations: 'conversation',
};

/** The words a 404 of the program is shown in. */
export function gone_words(message: string): string {
  if (message.startsWith('unknown operation'))
    return 'This page asked the program for something it does not know. Reload the page.';
  if (message === 'no such file') return 'This file no longer exists.';
  if (message === 'no such chart') return 'This chart no longer exists.';
  const gone = GONE.exec(message);
  if (!gone) return 'What this page showed is no longer there. It may have been deleted in another window.';
  const kind = gone[1].trim();
  if (kind === 'job') return 'The program no longer knows this task; it may have ended or the program restarted.';
  return `This ${kind} was deleted in another window.`;
}

/** The page's words for a failed call, from its status, type and the program's message. */
export function page_words(status: number, type: string, message: string): string {
  if (type === 'unreachable') return 'The program did not answer. Check that it is still running, then try again.';
  if (type === 'invalid_response') return 'The program sent an answer this page could not read. Try again.';
  if (status === 404) return gone_words(message);
  if (status === 401) return 'This page may no longer reach the program. Open it again from the program’s window.';
  if (status === 503) return 'The database is not ready yet. Wait a moment, then try again.';
  if (status === 413) return 'That is too large for the program to take.';
  const unique = UNIQUE.exec(message);
  if (unique) {
    const kind = SINGULAR[unique[1]] ?? 'record';
    return `Another ${kind} already has this ${unique[2].replaceAll('_', ' ')}.`;
  }
  return message;
}

/** The program's own message of a failure, for a page that reads it (the banner shows words). */
export function program_message(error: unknown): string {
  if (error && typeof error === 'object' && 'detail' in error) return String((error as { detail: unknown }).detail);
  return error instanceof Error ? error.message : String(error);
}
