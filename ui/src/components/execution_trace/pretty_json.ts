// Re-indents a JSON text by two spaces per level, members in stored order and numbers written as
// stored. JSON.parse would reorder integer-like keys and round snowflake ids past 2^53, so this
// walks the text itself. Returns null when the text is not one JSON value.
export function pretty_json(text: string): string | null {
  let pos = 0;
  const out: string[] = [];

  const skip_ws = () => {
    while (pos < text.length && ' \t\n\r'.includes(text[pos])) pos++;
  };
  const fail = (): never => {
    throw new SyntaxError('not JSON');
  };

  const read_string = (): string => {
    const start = pos;
    pos++; // opening quote
    while (pos < text.length) {
      const c = text[pos];
      if (c === '"') {
        pos++;
        // Written back the way a JSON writer escapes: only what must be escaped.
        return JSON.stringify(JSON.parse(text.slice(start, pos)));
      }
      if (c === '\\') {
        const e = text[pos + 1];
        if (e === 'u') {
          if (!/^[0-9a-fA-F]{4}$/.test(text.slice(pos + 2, pos + 6))) fail();
          pos += 6;
        } else if (e !== undefined && '"\\/bfnrt'.includes(e)) {
          pos += 2;
        } else {
          fail();
        }
      } else if (c < ' ') {
        fail();
      } else {
        pos++;
      }
    }
    return fail();
  };

  const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;

  const value = (indent: string): void => {
    skip_ws();
    const c = text[pos];
    if (c === '{' || c === '[') {
      const close = c === '{' ? '}' : ']';
      pos++;
      skip_ws();
      if (text[pos] === close) {
        pos++;
        out.push(c + close);
        return;
      }
      const inner = indent + '  ';
      out.push(c + '\n');
      for (;;) {
        out.push(inner);
        if (c === '{') {
          skip_ws();
          if (text[pos] !== '"') fail();
          out.push(read_string());
          skip_ws();
          if (text[pos] !== ':') fail();
          pos++;
          out.push(': ');
        }
        value(inner);
        skip_ws();
        if (text[pos] === ',') {
          pos++;
          out.push(',\n');
          continue;
        }
        if (text[pos] !== close) fail();
        pos++;
        out.push('\n' + indent + close);
        return;
      }
    }
    if (c === '"') {
      out.push(read_string());
      return;
    }
    for (const word of ['true', 'false', 'null']) {
      if (text.startsWith(word, pos)) {
        pos += word.length;
        out.push(word);
        return;
      }
    }
    NUMBER.lastIndex = pos;
    const m = NUMBER.exec(text);
    if (!m) fail();
    pos += m![0].length;
    out.push(m![0]);
  };

  try {
    value('');
    skip_ws();
    if (pos !== text.length) return null;
    return out.join('');
  } catch {
    return null;
  }
}
