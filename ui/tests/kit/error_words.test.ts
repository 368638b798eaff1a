// What a failed call says on the page, and for how long: the program's known refusals in words,
// never an id or an operation's name (what the program says in words already is kept); a new
// action clears the failed ones before it.
import { describe, expect, it } from 'vitest';
import { ApiErrorStore } from '@/state/api_errors';
import { page_words } from '@/state/error_words';

describe('page_words', () => {
  it.each([
    [
      'a deleted conversation',
      404,
      'not_found',
      'conversation 7539961826424000513 does not exist',
      'This conversation was deleted in another window.',
    ],
    ['a deleted work item', 404, 'not_found', 'work item 12 no longer exists', 'This work item was deleted in another window.'],
    [
      'a version of a deleted agent',
      404,
      'not_found',
      "version 'v1' of agent 4 does not exist",
      'This version was deleted in another window.',
    ],
    [
      'a job the program forgot',
      404,
      'not_found',
      'job 99 does not exist',
      'The program no longer knows this task; it may have ended or the program restarted.',
    ],
    [
      'an operation the program lacks',
      404,
      'not_found',
      "unknown operation 'x'",
      'This page asked the program for something it does not know. Reload the page.',
    ],
    [
      'a clash of domains',
      500,
      'operation_failed',
      'error returned from database: (19) UNIQUE constraint failed: supervisors.domain',
      'Another supervisor already has this domain.',
    ],
    [
      'a blank name, said in words already',
      400,
      'invalid_request',
      'Give the tool a name before saving.',
      'Give the tool a name before saving.',
    ],
    [
      'no answer at all',
      0,
      'unreachable',
      'TypeError: Failed to fetch',
      'The program did not answer. Check that it is still running, then try again.',
    ],
    [
      'a database still starting',
      503,
      'not_ready',
      'the database has not finished starting',
      'The database is not ready yet. Wait a moment, then try again.',
    ],
  ])('%s', (_name, status, type, message, words) => {
    const shown = page_words(status, type, message);
    expect(shown).toBe(words);
    expect(shown).not.toMatch(/\d{2,}|_[a-z]+/);
  });
});

describe('ApiErrorStore.clear', () => {
  it('a new action clears the failed actions before it, never a read that still fails', () => {
    const store = new ApiErrorStore();
    store.report(new Error('The list could not be read.'), 'list_jobs', 'read');
    store.report(new Error('This conversation was deleted in another window.'), 'send_chat_message');
    store.clear('action');
    expect(store.snapshot().map((e) => e.message)).toEqual(['The list could not be read.']);
    store.clear();
    expect(store.snapshot()).toEqual([]);
  });
});

describe('ApiErrorStore.report', () => {
  it('the same words from several calls, reads or actions, are one banner with a count', () => {
    const store = new ApiErrorStore();
    const down = 'The program did not answer. Check that it is still running, then try again.';
    for (const op of ['list_conversations', 'load_conversation_messages', 'list_jobs', 'list_conversations'])
      store.report(new Error(down), op, 'read');
    store.report(new Error(down), 'create_conversation');
    store.report(new Error('This conversation was deleted in another window.'), 'list_execution_runs', 'read');
    store.report(new Error('This conversation was deleted in another window.'), 'delete_conversation');
    expect(store.snapshot().map((e) => [e.message, e.source, e.count])).toEqual([
      [down, 'action', 5],
      ['This conversation was deleted in another window.', 'action', 2],
    ]);
    // Each banner is its latest failure's: a read failing again keeps it past a new action.
    store.report(new Error(down), 'list_jobs', 'read');
    store.clear('action');
    expect(store.snapshot().map((e) => [e.message, e.count])).toEqual([[down, 6]]);
  });
});

describe('ApiErrorStore.let_go', () => {
  it('keeps a read the page let go of, uncounted, until the next action', () => {
    const store = new ApiErrorStore();
    const gone = new Error('This conversation was deleted in another window.');
    store.report(gone, 'list_execution_runs', 'read');
    store.let_go(gone);
    expect(store.snapshot().map((e) => [e.source, e.count])).toEqual([['action', 1]]);
    store.clear('action');
    expect(store.snapshot()).toEqual([]);
    store.let_go(gone);
    expect(store.snapshot().map((e) => [e.message, e.source, e.count])).toEqual([[gone.message, 'action', 1]]);
  });
});
