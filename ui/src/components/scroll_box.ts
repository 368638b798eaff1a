// A box whose text can run past its height or width (a report, code, an error) takes the focus,
// so a keyboard user can scroll it, and says what it holds.
export function scroll_box(label: string) {
  return { tabIndex: 0, 'aria-label': label } as const;
}
