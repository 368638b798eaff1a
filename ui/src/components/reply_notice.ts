// The engine marks an answer it could not ground with a quoted callout: a line "> [!WARNING]"
// (which may carry the notice's first words) and the notice's own lines, each starting with "> ". Views that show a reply draw that block as
// a notice and leave the rest of the text as it was; nothing else of quoting is read. A block
// inside a code fence stays code.

export type ReplyPiece = { kind: 'text'; text: string } | { kind: 'notice'; tone: NoticeTone; label: string; body: string };

export type NoticeTone = 'warning' | 'caution' | 'note';

// The head line may carry the notice's first words after the kind ("> [!WARNING] Not verified.").
const HEAD = /^>[ \t]?\[!([A-Za-z]+)\](?:[ \t]+(.*?))?[ \t]*$/;
const QUOTED = /^>[ \t]?/;
const FENCE = /^\s*```/;

function tone_of(kind: string): NoticeTone {
  const k = kind.toUpperCase();
  if (k === 'WARNING') return 'warning';
  if (k === 'CAUTION' || k === 'DANGER' || k === 'ERROR') return 'caution';
  return 'note';
}

function label_of(kind: string): string {
  return kind.charAt(0).toUpperCase() + kind.slice(1).toLowerCase();
}

/** The text cut into plain pieces and notices, in order; a text without a notice is one piece.
 *  The blank lines that set a notice apart belong to neither neighbour. */
export function split_notices(text: string): ReplyPiece[] {
  const lines = text.replace(/\r\n/g, '\n').split('\n');
  const pieces: ReplyPiece[] = [];
  let plain: string[] = [];
  let in_fence = false;
  const push_plain = () => {
    let joined = plain.join('\n');
    plain = [];
    if (pieces.length > 0) joined = joined.replace(/^\n+/, '');
    if (joined !== '') pieces.push({ kind: 'text', text: joined });
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (FENCE.test(line)) in_fence = !in_fence;
    const head = in_fence ? null : HEAD.exec(line);
    if (!head) {
      plain.push(lines[i]);
      continue;
    }
    while (plain.length > 0 && plain[plain.length - 1].trim() === '') plain.pop();
    push_plain();
    const body: string[] = head[2] ? [head[2]] : [];
    while (i + 1 < lines.length && QUOTED.test(lines[i + 1])) body.push(lines[++i].replace(QUOTED, ''));
    pieces.push({ kind: 'notice', tone: tone_of(head[1]), label: label_of(head[1]), body: body.join('\n') });
  }
  push_plain();
  return pieces;
}

/** Bold runs ("**...**") of a notice's body, the one emphasis the engine writes in it. */
export function notice_runs(body: string): Array<{ bold: boolean; text: string }> {
  const runs: Array<{ bold: boolean; text: string }> = [];
  let rest = body;
  for (let m = /\*\*([^*\n]+)\*\*/.exec(rest); m; m = /\*\*([^*\n]+)\*\*/.exec(rest)) {
    if (m.index > 0) runs.push({ bold: false, text: rest.slice(0, m.index) });
    runs.push({ bold: true, text: m[1] });
    rest = rest.slice(m.index + m[0].length);
  }
  if (rest !== '') runs.push({ bold: false, text: rest });
  return runs;
}

const GUIDE_START = 'Model backend unavailable. Kelvarin could not reach Ollama on `';

/** The engine's guide for an unreachable model server writes its commands as code spans. */
export function is_model_guide(text: string): boolean {
  return text.startsWith(GUIDE_START);
}

/** Plain runs and single-backtick code runs of a text. */
export function code_runs(text: string): Array<{ code: boolean; text: string }> {
  const runs: Array<{ code: boolean; text: string }> = [];
  let rest = text;
  for (let m = /`([^`\n]+)`/.exec(rest); m; m = /`([^`\n]+)`/.exec(rest)) {
    if (m.index > 0) runs.push({ code: false, text: rest.slice(0, m.index) });
    runs.push({ code: true, text: m[1] });
    rest = rest.slice(m.index + m[0].length);
  }
  if (rest !== '') runs.push({ code: false, text: rest });
  return runs;
}
