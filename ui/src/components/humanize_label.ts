// A snake_case key as words: "tool_call" -> "Tool Call". Only the first character of each piece
// is upper-cased (full Unicode mapping, so "ß" becomes "SS"); the rest is kept as it is.
export function humanize_label(key: string): string {
  return key
    .split('_')
    .filter((piece) => piece.length > 0)
    .map((piece) => {
      const first = piece.codePointAt(0)!;
      const head = String.fromCodePoint(first);
      return head.toUpperCase() + piece.slice(head.length);
    })
    .join(' ');
}
