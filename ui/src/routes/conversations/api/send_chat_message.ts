// Starting a send: the attached files go up first, then the message starts its job. The answer
// names the conversation (created when none was open) and the stored user message at once.
import { callOp, type Id } from '@/state/api_client';
import type { ChatAttachmentRef } from '@/state/operations';
import type { PendingAttachment } from '../components/chat_input';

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

export async function start_chat_send(input: ChatSendInput): Promise<ChatSendStart> {
  const { attachments, ...rest } = input;
  const uploaded: ChatAttachmentRef[] = [];
  for (const attachment of attachments) {
    // A file that cannot be read or written is left out; the message still goes.
    try {
      const stored = await callOp('upload_attachment', { filename: attachment.name, data: await read_base64(attachment.file) });
      uploaded.push({ filename: stored.filename, file_path: stored.file_path, content_type: attachment.content_type });
    } catch {
      continue;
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

/** Sends still running, to be shown again after a reload or a visit to another page. */
export async function find_running_sends(): Promise<RunningSend[]> {
  try {
    const jobs = await callOp('list_jobs', { kind: 'send_chat_message' });
    return jobs.map((job) => ({
      job_id: job.id,
      conversation_id: String(job.info.conversation_id),
      user_message_id: String(job.info.user_message_id),
      text: String(job.info.text ?? ''),
    }));
  } catch {
    return [];
  }
}
