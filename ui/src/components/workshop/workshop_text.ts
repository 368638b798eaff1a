// Small exact rules both workshops share: the grid's filter, strict integer reading, counts.

/** What the program answers, and the page says beside the field, when a name a list shows is
 *  blank: the same words on both sides. */
export function name_refusal(kind: string): string {
  return `Give the ${kind} a name before saving.`;
}

/** The refusal beside a name field while its text is blank. */
export function blank_name_problem(text: string, kind: string): string | null {
  return text.trim() === '' ? name_refusal(kind) : null;
}

/** Records whose name, domain or description holds the filter, by full Unicode lower case
 *  (JavaScript's, with the final-sigma rule); the filter is neither trimmed nor split. */
export function filter_records<T extends { name: string; domain: string; description: string | null }>(
  records: readonly T[],
  filter: string,
): T[] {
  const needle = filter.toLowerCase();
  return records.filter(
    (r) =>
      r.name.toLowerCase().includes(needle) ||
      r.domain.toLowerCase().includes(needle) ||
      (r.description !== null && r.description.toLowerCase().includes(needle)),
  );
}

/** Decimal text ("[+-]digits", nothing else) within [min, max]; null otherwise. */
export function parse_integer(text: string, min: number, max: number): number | null {
  if (!/^[+-]?[0-9]+$/.test(text)) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) && value >= min && value <= max ? value : null;
}

export const INT32_MIN = -2147483648;
export const INT32_MAX = 2147483647;

/** A routing priority as typed: a 32-bit integer, or null while the text does not read as one. */
export function parse_priority(text: string): number | null {
  return parse_integer(text, INT32_MIN, INT32_MAX);
}

/** Characters as the user sees them counted: Unicode code points. */
export function count_characters(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function utf8_length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Domains that more than one record claims, each once, in first-seen order. */
export function shared_domains(records: ReadonlyArray<{ domain: string }>): string[] {
  const seen = new Map<string, number>();
  for (const r of records) seen.set(r.domain, (seen.get(r.domain) ?? 0) + 1);
  return [...seen].filter(([, n]) => n > 1).map(([domain]) => domain);
}
