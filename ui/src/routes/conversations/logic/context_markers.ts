// Selected artifacts and a work item travel with a request as marker lines after the typed text;
// the engine reads them back and the message views hide them.
import { trim_ws } from '@/components/text';

/** The fields of an artifact that a reference carries (ids as decimal text). */
export interface ArtifactRefSource {
  id: string;
  label: string;
  kind: string;
  domain: string | null;
  file_path: string | null;
  content_type: string | null;
  content: string | null;
}

export interface WorkItemRefSource {
  id: string;
  title: string;
  brief: string | null;
  status: string;
  surface_kind: string;
  assigned_domain: string | null;
  prompt: string;
}

const EXCERPT_WORDS = 48;

// The id is written as a JSON integer: the digits themselves, never through a JS number.
function json_id(id: string): string | null {
  return /^-?\d+$/.test(id) ? id : null;
}

function compact(entries: Array<[string, string | null]>, id: string): string | null {
  const digits = json_id(id);
  if (digits === null) return null;
  const members = entries.map(([key, value]) => `${JSON.stringify(key)}:${JSON.stringify(value)}`);
  return `{"id":${digits},${members.join(',')}}`;
}

export function content_excerpt(content: string | null): string | null {
  if (content === null) return null;
  return content
    .split(/\p{White_Space}+/u)
    .filter((word) => word !== '')
    .slice(0, EXCERPT_WORDS)
    .join(' ');
}

export function format_artifact_ref(artifact: ArtifactRefSource): string | null {
  const json = compact(
    [
      ['label', artifact.label],
      ['kind', artifact.kind],
      ['domain', artifact.domain],
      ['file_path', artifact.file_path],
      ['content_type', artifact.content_type],
      ['content_excerpt', content_excerpt(artifact.content)],
    ],
    artifact.id,
  );
  return json === null ? null : `[[ARTIFACT_REF:${json}]]`;
}

function format_work_item_ref(item: WorkItemRefSource): string | null {
  const json = compact(
    [
      ['title', item.title],
      ['brief', item.brief],
      ['status', item.status],
      ['surface_kind', item.surface_kind],
      ['assigned_domain', item.assigned_domain],
      ['prompt', item.prompt],
    ],
    item.id,
  );
  return json === null ? null : `[[WORK_ITEM_REF:${json}]]`;
}

/** The request text: the typed text, then the artifact block and the work item block. */
export function build_work_item_context(
  text: string,
  artifacts: readonly ArtifactRefSource[],
  work_item: WorkItemRefSource | null,
): string {
  const blocks: string[] = [];
  const lines = artifacts.map(format_artifact_ref).filter((line): line is string => line !== null);
  if (lines.length > 0) blocks.push(['ARTIFACT_CONTEXT:', ...lines].join('\n'));
  const item_line = work_item ? format_work_item_ref(work_item) : null;
  if (item_line !== null) blocks.push(`WORK_ITEM_CONTEXT:\n${item_line}`);
  if (blocks.length === 0) return text;
  return `${trim_ws(text)}\n\n${blocks.join('\n\n')}`;
}
