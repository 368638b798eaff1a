// Labels made from stored keys.

/** "tool_call" -> "Tool Call": words at underscores, empty words dropped, each word's first
 *  character upper-cased (full Unicode mapping), the rest kept as it is. */
export function humanize_label(key: string): string {
  return key
    .split('_')
    .filter((word) => word !== '')
    .map((word) => {
      const first = String.fromCodePoint(word.codePointAt(0)!);
      return first.toUpperCase() + word.slice(first.length);
    })
    .join(' ');
}
