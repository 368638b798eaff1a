// Stored JSON text: its value, and no value for no text, a blank one or what is not JSON.
import { describe, expect, it } from 'vitest';
import { read_json } from '@/components/json_text';

describe('read_json', () => {
  it.each([
    [null, { ok: false }],
    ['', { ok: false }],
    ['{"a":', { ok: false }],
    ['not json', { ok: false }],
    ['null', { ok: true, value: null }],
    ['[1,"x"]', { ok: true, value: [1, 'x'] }],
    [' {"a":{"b":true}} ', { ok: true, value: { a: { b: true } } }],
  ])('%j', (text, read) => {
    expect(read_json(text)).toEqual(read);
  });
});
