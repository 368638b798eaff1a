// The numeric guards' rule, as the program keeps it: a whole number at or above a floor. A large
// limit is the user's choice, so there is no ceiling to refuse.

/** Whether `text` (as typed) is a whole number of at least `min`. */
export function whole_number_at_least(text: string, min: number): boolean {
  const trimmed = text.trim();
  if (!/^[+-]?[0-9]+$/.test(trimmed)) return false;
  return Number(trimmed) >= min;
}
