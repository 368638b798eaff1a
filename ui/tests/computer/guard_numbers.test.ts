// The numeric guards refuse on the page what the program would: anything but a whole number at or
// above the floor.
import { describe, expect, it } from 'vitest';
import { whole_number_at_least } from '@/routes/computer_control/logic/guard_numbers';

describe('whole_number_at_least', () => {
  it.each([
    ['', 1, false],
    ['   ', 1, false],
    ['0', 1, false],
    ['-5', 1, false],
    ['1', 1, true],
    [' 25 ', 1, true],
    ['+7', 1, true],
    ['2.5', 1, false],
    ['1e3', 1, false],
    ['9999', 10000, false],
    ['10000', 10000, true],
    ['99999999999', 10000, true],
  ])('%j with floor %d: %s', (text, min, ok) => expect(whole_number_at_least(text, min)).toBe(ok));
});
