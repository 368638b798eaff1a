// Copying a text for the user, from whichever view they acted in.

/** Rejects when the clipboard is missing or denied; the caller says so where the user acted. */
export function copy_to_clipboard(text: string): Promise<void> {
  if (!navigator.clipboard) return Promise.reject(new Error('the clipboard is not available'));
  return navigator.clipboard.writeText(text);
}
