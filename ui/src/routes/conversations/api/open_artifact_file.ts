import { callOp } from '@/state/api_client';
import type { Id } from '@/state/records';

/** Opens an artifact's file with the desktop's own application; the caller reports a failure. */
export const openArtifactFile = (artifact_id: Id) => callOp('open_artifact_file', { artifact_id });
