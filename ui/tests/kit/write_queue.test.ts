// The per-record write queue: one save at a time, edits made meanwhile coalesce into the next
// save with each field's latest value, a save carries only edited fields, failures keep them.
import { describe, expect, it } from 'vitest';
import { WriteQueue, type Patch } from '@/state/write_queue';
import { deferred } from '../support/fake_api';

/** A queue whose saves the test answers one by one. */
function harness() {
  const saves: Array<{ patch: Patch; answer: ReturnType<typeof deferred<void>> }> = [];
  const errors: unknown[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const queue = new WriteQueue(
    (patch) => {
      const answer = deferred<void>();
      saves.push({ patch, answer });
      maxInFlight = Math.max(maxInFlight, ++inFlight);
      return answer.promise.finally(() => inFlight--);
    },
    (error) => errors.push(error),
  );
  const settle = async (ok = true) => {
    const save = saves.find((s) => !(s as { done?: boolean }).done)!;
    (save as { done?: boolean }).done = true;
    if (ok) save.answer.resolve();
    else save.answer.reject(new Error('disk full'));
    await new Promise((r) => setTimeout(r, 0));
  };
  return { queue, saves, errors, settle, maxInFlight: () => maxInFlight };
}

type Step = ['set', string, unknown] | ['ok'] | ['fail'] | ['retry'];

describe('WriteQueue', () => {
  it.each<[string, Step[], Patch[], string]>([
    ['one edit is one save', [['set', 'name', 'a'], ['ok']], [{ name: 'a' }], 'synced'],
    [
      'typing during a save coalesces into one next save with the latest text',
      [['set', 'name', 'a'], ['set', 'name', 'ab'], ['set', 'name', 'abc'], ['ok'], ['ok']],
      [{ name: 'a' }, { name: 'abc' }],
      'synced',
    ],
    [
      'two fields edited during a save go together, nothing else with them',
      [['set', 'name', 'n'], ['set', 'description', 'd'], ['set', 'name', 'n2'], ['ok'], ['ok']],
      [{ name: 'n' }, { description: 'd', name: 'n2' }],
      'synced',
    ],
    [
      'a failed save keeps its fields for the next edit',
      [['set', 'name', 'a'], ['fail'], ['set', 'code', 'x'], ['ok']],
      [{ name: 'a' }, { name: 'a', code: 'x' }],
      'synced',
    ],
    [
      'a newer edit replaces a failed value',
      [['set', 'name', 'a'], ['set', 'name', 'ab'], ['fail'], ['ok']],
      [{ name: 'a' }, { name: 'ab' }],
      'synced',
    ],
    [
      'the value of a failed save returns when nothing replaced it',
      [['set', 'name', 'a'], ['set', 'code', 'c'], ['ok'], ['fail'], ['retry'], ['ok']],
      [{ name: 'a' }, { code: 'c' }, { code: 'c' }],
      'synced',
    ],
    ['a failure with nothing after it stays an error', [['set', 'name', 'a'], ['fail']], [{ name: 'a' }], 'error'],
    [
      'an edit waiting behind a save reads as saving',
      [
        ['set', 'name', 'a'],
        ['set', 'name', 'b'],
      ],
      [{ name: 'a' }],
      'saving',
    ],
  ])('%s', async (_name, steps, expected, finalState) => {
    const h = harness();
    for (const step of steps) {
      if (step[0] === 'set') h.queue.set(step[1], step[2]);
      else if (step[0] === 'retry') h.queue.retry();
      else await h.settle(step[0] === 'ok');
    }
    expect(h.saves.map((s) => s.patch)).toEqual(expected);
    expect(h.maxInFlight()).toBe(1);
    expect(h.queue.state()).toBe(finalState);
    expect(h.errors).toHaveLength(steps.filter((s) => s[0] === 'fail').length);
  });

  it('tells which fields still have an edit on its way', async () => {
    const h = harness();
    h.queue.set('name', 'a');
    h.queue.set('code', 'c');
    expect([h.queue.busy('name'), h.queue.busy('code'), h.queue.busy('description'), h.queue.busy()]).toEqual([
      true,
      true,
      false,
      true,
    ]);
    await h.settle();
    expect([h.queue.busy('name'), h.queue.busy('code')]).toEqual([false, true]);
    await h.settle();
    expect(h.queue.busy()).toBe(false);
  });

  it('tells each save what the earlier ones stored, so a whole-record write keeps them', async () => {
    const earlier: Patch[] = [];
    const queue = new WriteQueue(async (_patch, before) => {
      earlier.push(before);
    });
    queue.set('name', 'n');
    await queue.idle();
    queue.set('code', 'c');
    queue.set('name', 'n2');
    await queue.idle();
    queue.set('description', 'd');
    await queue.idle();
    expect(earlier).toEqual([{}, { name: 'n' }, { name: 'n', code: 'c' }, { name: 'n2', code: 'c' }]);
  });

  it('keeps records apart: a slow save of one record does not hold back another', () => {
    const a = harness();
    const b = harness();
    a.queue.set('name', 'a');
    b.queue.set('name', 'b');
    expect([a.saves.length, b.saves.length]).toEqual([1, 1]);
  });

  it('treats a save that throws at once as a failed save', async () => {
    const errors: unknown[] = [];
    const queue = new WriteQueue(
      () => {
        throw new Error('bad arguments');
      },
      (e) => errors.push(e),
    );
    queue.set('name', 'a');
    await queue.idle();
    expect(queue.state()).toBe('error');
    expect(String(errors[0])).toContain('bad arguments');
  });

  describe('store: fields saved on request', () => {
    it.each<[string, Array<'ok' | 'fail'>, Patch[], string | null]>([
      [
        'a save on its way goes first, then the fields together; it resolves once they are stored',
        ['ok', 'ok'],
        [{ name: 'typed' }, { code: 'x', model: 'm' }],
        null,
      ],
      [
        'a failed earlier save goes again with them',
        ['fail', 'ok'],
        [{ name: 'typed' }, { code: 'x', model: 'm', name: 'typed' }],
        null,
      ],
      ['their own failure rejects with it', ['ok', 'fail'], [{ name: 'typed' }, { code: 'x', model: 'm' }], 'disk full'],
    ])('%s', async (_name, answers, expected, failure) => {
      const h = harness();
      h.queue.set('name', 'typed');
      if (answers[0] === 'fail') await h.settle(false);
      const stored = h.queue.store({ code: 'x', model: 'm' }).then(
        () => null,
        (error: unknown) => String((error as Error).message),
      );
      if (answers[0] === 'ok') await h.settle(true);
      await h.settle(answers[1] === 'ok');
      expect(await stored).toBe(failure);
      expect(h.saves.map((s) => s.patch)).toEqual(expected);
      expect(h.queue.busy('code')).toBe(failure !== null);
    });

    it('stores nothing for no fields', async () => {
      const h = harness();
      await h.queue.store({});
      expect(h.saves).toHaveLength(0);
    });
  });
});
