// The typed mirror of the program's route table (src/server/api_routes.cpp): one entry per
// operation, under its C++ name, with the shape of its arguments and of its answer. A test
// compares the names with the C++ table, so an operation added on one side only fails the build.
//
// Each page adds its operations inside its own block, in the order of the C++ table's blocks.
import type { Id } from './api_client';
import type { JobStatus } from './records';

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
  // ---- end conversations ----

  // ---- workboard ----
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
