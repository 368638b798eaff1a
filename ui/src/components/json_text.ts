// Stored JSON text read where a page shows it: what it holds, or that it holds no JSON at all.

/** The value of `text`; `{ ok: false }` when there is no text or it is not JSON. */
export function read_json(text: string | null): { ok: true; value: unknown } | { ok: false } {
  if (text === null) return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}
