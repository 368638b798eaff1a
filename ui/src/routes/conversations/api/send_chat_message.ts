// Starting a send: the attached files go up first, then the message starts its job. The answer
// names the conversation (created when none was open) and the stored user message at once.
import { ApiError, callOp, type Id } from '@/state/api_client';
import type { ChatAttachmentRef } from '@/state/operations';
import type { JobStatus } from '@/state/records';
import type { PendingAttachment } from '../logic/composer';

export interface ChatSendStart {
  job_id: Id;
  conversation_id: Id;
  user_message_id: Id;
}

/** What the job answers when it ends. */
export interface ChatSendResult {
  conversation_id: Id;
  user_message_id: Id;
  run_id: Id | null;
  reply_message_id: Id | null;
  /** The title the send gave its conversation, when it made one. */
  title: string | null;
}

export interface ChatSendInput {
  conversation_id: Id | null;
  text: string;
  artifact_ids: Id[];
  work_item_id: Id | null;
  generate_title: boolean;
  attachments: PendingAttachment[];
}

/** The file's bytes as standard base64. */
function read_base64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** A file that could not be uploaded, named in the error so that the banner says which. */
function upload_error(name: string, error: unknown): ApiError {
  const message = `${name}: ${error instanceof Error ? error.message : String(error)}`;
  return error instanceof ApiError
    ? new ApiError(`${name}: ${error.detail}`, error.type, error.status, 'upload_attachment', message)
    : new ApiError(message, 'unreadable', 0, 'upload_attachment', message);
}

/** Uploads the files, then starts the send. A file that fails is left out of the message and
 *  handed to `on_upload_failed`, so the user hears of it while the message still goes. */
export async function start_chat_send(input: ChatSendInput, on_upload_failed: (error: ApiError) => void): Promise<ChatSendStart> {
  const { attachments, ...rest } = input;
  const uploaded: ChatAttachmentRef[] = [];
  for (const attachment of attachments) {
    try {
      const stored = await callOp('upload_attachment', { filename: attachment.name, data: await read_base64(attachment.file) });
      uploaded.push({ filename: stored.filename, file_path: stored.file_path, content_type: attachment.content_type });
    } catch (error) {
      on_upload_failed(upload_error(attachment.name, error));
    }
  }
  return callOp('send_chat_message', { ...rest, attachments: uploaded });
}

/** A send still running, as its job made it known. */
export interface RunningSend {
  job_id: Id;
  conversation_id: Id;
  user_message_id: Id;
  text: string;
}

export function running_send(job: JobStatus): RunningSend {
  return {
    job_id: job.id,
    conversation_id: String(job.info.conversation_id),
    user_message_id: String(job.info.user_message_id),
    text: String(job.info.text ?? ''),
  };
}
