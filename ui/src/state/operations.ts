// The typed mirror of the program's route table (src/server/api_routes.cpp): one entry per
// operation, under its C++ name, with the shape of its arguments and of its answer. A test
// compares the names with the C++ table, so an operation added on one side only fails the build.
//
// Each page adds its operations inside its own block, in the order of the C++ table's blocks.
import type { Id } from './api_client';
import type { Artifact, Conversation, ExecutionEvent, ExecutionRun, JobStatus, Message, WorkItem } from './records';

/** A file of a chat message, as `upload_attachment` stored it. */
export interface ChatAttachmentRef {
  filename: string;
  file_path: string;
  content_type: string;
}

declare const shape: unique symbol;

/** An operation's arguments and answer, carried in the type only. */
export interface Op<Args, Result> {
  readonly [shape]?: { args: Args; result: Result };
}

const op = <Args = NoArgs, Result = unknown>(): Op<Args, Result> => ({});

/** An operation that takes no arguments. */
export type NoArgs = Record<string, never>;

/** What the database resource reports: no value while the first attempt runs. */
export interface StartupState {
  running: boolean;
  attempt: string;
  value: null | { ok: true } | { ok: false; error: string };
}

/** A chat attachment stored in kelvarin_files by `upload_attachment` (`data` is base64). */
export interface UploadedFile {
  filename: string;
  file_path: string;
  size: number;
}

export const OPERATIONS = {
  // ---- common ----
  get_startup_state: op<NoArgs, StartupState>(),
  retry_startup: op<NoArgs, StartupState>(),
  get_job_status: op<{ job_id: Id }, JobStatus>(),
  list_jobs: op<{ kind?: string | null; key?: string | null }, JobStatus[]>(),
  cancel_job: op<{ job_id: Id }, { cancelled: boolean }>(),
  // ---- end common ----

  // ---- conversations ----
  list_conversations: op<NoArgs, Conversation[]>(),
  create_conversation: op<{ title: string }, { conversation_id: Id }>(),
  delete_conversation: op<{ conversation_id: Id }, { deleted: true }>(),
  load_conversation_messages: op<{ conversation_id: Id }, Message[]>(),
  list_execution_runs: op<{ conversation_id: Id; limit: number }, ExecutionRun[]>(),
  list_execution_events: op<{ run_id: Id }, ExecutionEvent[]>(),
  list_artifacts: op<{ conversation_id: Id; limit: number }, Artifact[]>(),
  list_work_items: op<{ conversation_id: Id; limit: number }, WorkItem[]>(),
  get_gpu_utilization: op<NoArgs, { label: string; percent: number }>(),
  read_chart_asset: op<{ path: string }, { document: string }>(),
  get_chart_frame_nonce: op<NoArgs, { nonce: string }>(),
  send_chat_message: op<
    {
      conversation_id: Id | null;
      text: string;
      artifact_ids: Id[];
      work_item_id: Id | null;
      generate_title: boolean;
      attachments: ChatAttachmentRef[];
    },
    { job_id: Id; conversation_id: Id; user_message_id: Id }
  >(),
  // ---- end conversations ----

  // ---- workboard ----
  create_work_item: op<
    {
      conversation_id: Id;
      title: string;
      brief: string | null;
      surface_kind: string;
      assigned_domain: string | null;
      prompt: string;
      source_artifact_ids: Id[];
    },
    WorkItem
  >(),
  set_work_item_status: op<{ work_item_id: Id; status: string }, WorkItem>(),
  get_work_item: op<{ work_item_id: Id }, WorkItem | null>(),
  run_work_item: op<
    { work_item_id: Id },
    { job_id: Id; work_item_id: Id; conversation_id?: Id; user_message_id?: Id; already_running: boolean }
  >(),
  get_artifact: op<{ artifact_id: Id }, Artifact | null>(),
  open_artifact_file: op<{ artifact_id: Id }, { opened: boolean }>(),
  // ---- end workboard ----

  // ---- supervisors ----
  // ---- end supervisors ----

  // ---- planners ----
  // ---- end planners ----

  // ---- agents ----
  // ---- end agents ----

  // ---- tools ----
  // ---- end tools ----

  // ---- workflows ----
  /** Writes the run row, answers at once; the steps run in the job (`cancel_job` stops it). */
  run_workflow: op<{ workflow_id: Id }, { job_id: Id; run_id: Id }>(),
  // ---- end workflows ----

  // ---- computer ----
  // ---- end computer ----

  // ---- files ----
  upload_attachment: op<{ filename: string; data: string }, UploadedFile>(),

  // ---- settings ----
  get_all_settings: op<NoArgs, Record<string, string>>(),
  // ---- end settings ----
} as const;

export type Operations = typeof OPERATIONS;
export type Operation = keyof Operations;
export type ArgsOf<K extends Operation> = Operations[K] extends Op<infer A, unknown> ? A : never;
export type ResultOf<K extends Operation> = Operations[K] extends Op<unknown, infer R> ? R : never;

export const OPERATION_NAMES = Object.keys(OPERATIONS) as Operation[];
