// The composer's small rules: text area rows, the status line, the placeholder texts, the
// refusal of a message too long to send and the media type guessed from a picked file's name.
import { trim_ws } from '@/components/text';

export interface PendingAttachment {
  name: string;
  content_type: string;
  file: File;
}

/** The most text one message may hold, in UTF-8 bytes: the program refuses more. */
export const MESSAGE_MAX_BYTES = 1048576;

/** Why `text` cannot be sent, in the page's words; null when it can. */
export function send_refusal(text: string): string | null {
  const bytes = new TextEncoder().encode(text).length;
  if (bytes <= MESSAGE_MAX_BYTES) return null;
  // Rounded up, so that a message just over the limit never reads "1.0 MB".
  const size = Math.ceil((bytes / MESSAGE_MAX_BYTES) * 10) / 10;
  return `This message is too long to send: it holds ${size.toFixed(1)} MB of text, and a message can hold at most 1 MB.`;
}

/** The program's refusal of a message's length, in the page's words; null for any other. */
export function too_long_words(program_message: string): string | null {
  return /^argument 'text' must be at most \d+ bytes/.test(program_message)
    ? 'This message is too long to send: a message can hold at most 1 MB.'
    : null;
}

export function input_rows(text: string): number {
  return Math.min(text.split('\n').length, 8);
}

export function can_send(text: string, sending: boolean): boolean {
  return !sending && trim_ws(text) !== '';
}

export function composer_status(state: {
  has_work_item: boolean;
  artifact_count: number;
  sending: boolean;
  has_conversation: boolean;
}): string {
  if (state.has_work_item) return 'Your next message will include the active work item as structured coordination context.';
  if (state.artifact_count > 0)
    return `Your next message will include ${state.artifact_count} selected artifact(s) as structured context.`;
  if (state.sending) return 'Kelvarin is processing the current request.';
  if (state.has_conversation) return 'Conversation is active. Trace events will appear automatically.';
  return 'A new conversation will be created automatically when you send.';
}

export const PLACEHOLDERS = [
  'Type anything to start a new conversation...',
  'Ask a question, plan a task, or explore an idea...',
  'Drop a request and Kelvarin will route it...',
  'Ask Kelvarin to analyze, automate, or explain...',
  'Request a follow-up, summary, or next step...',
  'Refine this conversation with more context...',
] as const;

export function placeholder_for_cycle(cycle: number, has_conversation: boolean): string {
  return PLACEHOLDERS[(has_conversation ? 3 : 0) + (cycle % 3)];
}

/** One cycle of the placeholder animation as (text, wait in ms) steps: type, hold, delete, pause. */
export function placeholder_steps(text: string): Array<[string, number]> {
  const chars = [...text];
  const steps: Array<[string, number]> = [];
  for (let i = 1; i <= chars.length; i++) steps.push([chars.slice(0, i).join(''), i === chars.length ? 38 + 1250 : 38]);
  for (let i = chars.length - 1; i >= 0; i--) steps.push([chars.slice(0, i).join(''), i === 0 ? 24 + 220 : 24]);
  return steps;
}

/** The placeholder triple of the conversation state, in the order the animation shows it. */
export function placeholder_triple(has_conversation: boolean): string[] {
  return [0, 1, 2].map((cycle) => placeholder_for_cycle(cycle, has_conversation));
}

export interface PlaceholderSchedule {
  /** One round of the three texts, in ms. */
  period: number;
  /** Per text: (time in the round, characters shown from then on), starting at time 0. */
  shown: Array<Array<[number, number]>>;
}

/** The animation's round of texts as a schedule of shown lengths, so that the typing can run as
 *  a declared animation instead of a timer: each text shows nothing outside its own cycle. */
export function placeholder_schedule(texts: readonly string[]): PlaceholderSchedule {
  const cycles = texts.map((text) => placeholder_steps(text));
  const period = cycles.flat().reduce((sum, [, wait]) => sum + wait, 0);
  let start = 0;
  const shown = cycles.map((steps) => {
    const changes: Array<[number, number]> = start > 0 ? [[0, 0]] : [];
    let at = start;
    for (const [text, wait] of steps) {
      changes.push([at, [...text].length]);
      at += wait;
    }
    start = at;
    return changes;
  });
  return { period, shown };
}

const MEDIA_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  jpe: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  avif: 'image/avif',
  pdf: 'application/pdf',
  txt: 'text/plain',
  text: 'text/plain',
  log: 'text/plain',
  md: 'text/markdown',
  csv: 'text/csv',
  tsv: 'text/tab-separated-values',
  html: 'text/html',
  htm: 'text/html',
  css: 'text/css',
  js: 'application/javascript',
  mjs: 'application/javascript',
  json: 'application/json',
  xml: 'application/xml',
  yaml: 'text/x-yaml',
  yml: 'text/x-yaml',
  py: 'text/x-python',
  rs: 'text/x-rust',
  c: 'text/x-c',
  cpp: 'text/x-c++',
  h: 'text/x-c',
  sh: 'application/x-sh',
  zip: 'application/zip',
  gz: 'application/gzip',
  tar: 'application/x-tar',
  '7z': 'application/x-7z-compressed',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  ogg: 'audio/ogg',
  mp4: 'video/mp4',
  webm: 'video/webm',
  mov: 'video/quicktime',
};

/** The media type of a file name's extension; "application/octet-stream" when there is none
 *  (no ".", or only a leading one) or the table does not know it. */
export function guess_media_type(name: string): string {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return 'application/octet-stream';
  const ext = name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(MEDIA_TYPES, ext) ? MEDIA_TYPES[ext] : 'application/octet-stream';
}
