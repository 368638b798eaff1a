// Small records the page tests share, each with the fields a case changes given as `extra`.
import type { Artifact } from '@/state/records';

/** A file artifact of conversation 1. */
export function an_artifact(extra: Partial<Artifact> = {}): Artifact {
  return {
    id: '7',
    conversation_id: '1',
    execution_run_id: null,
    domain: null,
    step_text: null,
    kind: 'file',
    label: 'Report',
    content: null,
    file_path: '/home/u/kelvarin_files/report.txt',
    content_type: 'text/plain',
    metadata_json: null,
    created_at: '2026-03-01 10:00:00',
    ...extra,
  };
}
