// Text helpers the views share. "Blank" means empty after removing Unicode white space at both
// ends; String.prototype.trim uses a slightly different set (it trims U+FEFF, keeps U+0085).
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trim_ws(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, '');
}

export function is_blank(text: string | null | undefined): boolean {
  return text == null || trim_ws(text) === '';
}

/** Stored dates are "YYYY-MM-DD HH:MM:SS[.fff]"; views show slices of that text, never a
 *  conversion through the browser's clock. */
export const stored_date = {
  time: (stored: string) => stored.slice(11, 19),
  minutes: (stored: string) => stored.slice(0, 16),
  seconds: (stored: string) => stored.slice(0, 19),
  /** A moment written the way the database writes it: UTC, to the second. */
  of: (moment: Date) => moment.toISOString().slice(0, 19).replace('T', ' '),
};
