// Addresses of the file routes: an artifact's or an attachment's bytes, and a reply's HTML charts,
// by record id, never by path. The access cookie travels with the request by itself.
import type { Id } from './records';

export type FileKind = 'artifact' | 'attachment';

const ROUTES: Readonly<Record<FileKind, string>> = {
  artifact: '/files/artifacts/',
  attachment: '/files/attachments/',
};

/** The GET address of a record's file; refuses anything but a decimal id. */
export function file_url(kind: FileKind, id: Id): string {
  if (!/^[0-9]+$/.test(id)) throw new Error(`not a record id: ${JSON.stringify(id)}`);
  return ROUTES[kind] + id;
}

/** A record's file as text; rejects with the status when the route refuses it. */
export async function fetch_file_text(kind: FileKind, id: Id): Promise<string> {
  const response = await fetch(file_url(kind, id));
  if (!response.ok) throw new Error(String(response.status));
  return response.text();
}

/** The GET address of a reply's n-th HTML or file chart (from 0), a document of its own. */
export function chart_frame_url(message_id: Id, n: number): string {
  if (!/^[0-9]+$/.test(message_id)) throw new Error(`not a record id: ${JSON.stringify(message_id)}`);
  return `/charts/${message_id}/${n}`;
}
