// The typed mirror of the program's route table (src/server/api_routes.cpp): one entry per
// operation, under its C++ name, with the shape of its arguments and of its answer. A test
// compares the names with the C++ table, so an operation added on one side only fails the build.
//
// Each page adds its operations inside its own block, in the order of the C++ table's blocks.
import type {
  Id,
  AgentInfo,
  ComputerSupervision,
  Artifact,
  Conversation,
  ExecutionEvent,
  ExecutionRun,
  JobStatus,
  Message,
  Planner,
  Supervisor,
  ToolOwner,
  Tool,
  ToolTestCase,
  VersionSummary,
  WorkItem,
  Workflow,
  WorkflowRun,
  WorkflowStep,
  WorkflowStepRun,
} from './records';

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

/** The fields of a tool a save may carry; only those present are written. */
export type ToolFields = Partial<
  Pick<Tool, 'name' | 'description' | 'code' | 'language' | 'safety_level' | 'script_path' | 'required_intent'>
>;
/** The fields of an agent a save may carry; only those present are written. */
export type AgentFields = Partial<Pick<AgentInfo, 'name' | 'description' | 'domain' | 'model' | 'instructions'>>;
/** Whose versions: an agent or a tool. */
export interface VersionOwner {
  entity_type: 'agent' | 'tool';
  entity_id: Id;
}
/** One version's tag and content. */
export interface VersionContent {
  version_tag: string;
  content: string;
}
/** The result of a `run_tool_test` job. */
export interface ToolTestResult {
  status: 'pass' | 'fail';
  output: string;
  status_text: string;
}

/** A chat attachment stored in kelvarin_files by `upload_attachment` (`data` is base64). */
export interface UploadedFile {
  filename: string;
  file_path: string;
  size: number;
}

/** The installed model names; no names and the reason when the model server did not answer. */
export interface ModelList {
  models: string[];
  error: string | null;
}

/** What a write answers when it has nothing to return. */
export interface Done {
  ok: true;
}

/** The fields a supervisor is created or updated with (the artifact routing pair is not edited). */
export type SupervisorFields = Omit<Supervisor, 'id' | 'skip_fast_path_if_artifacts' | 'artifact_fast_path_keywords'>;
export type PlannerFields = Omit<Planner, 'id'>;

/** Whether a page is shown now, and where its browser window lies on screen. */
export interface PagePresence {
  page_id: string;
  shown: boolean;
  left: number;
  top: number;
  width: number;
  height: number;
}

export const OPERATIONS = {
  // ---- common ----
  get_startup_state: op<NoArgs, StartupState>(),
  retry_startup: op<NoArgs, StartupState>(),
  get_job_status: op<{ job_id: Id }, JobStatus>(),
  list_jobs: op<{ kind?: string | null; key?: string | null }, JobStatus[]>(),
  cancel_job: op<{ job_id: Id }, { cancelled: boolean }>(),
  list_agents: op<NoArgs, AgentInfo[]>(),
  list_ollama_models: op<NoArgs, ModelList>(),
  report_page_presence: op<PagePresence, Done>(),
  // ---- end common ----

  // ---- conversations ----
  list_conversations: op<NoArgs, Conversation[]>(),
  create_conversation: op<{ title: string }, { conversation_id: Id }>(),
  delete_conversation: op<{ conversation_id: Id }, { deleted: true }>(),
  load_conversation_messages: op<{ conversation_id: Id }, Message[]>(),
  list_execution_runs: op<{ conversation_id: Id; limit: number }, ExecutionRun[]>(),
  list_execution_events: op<{ run_id: Id; after?: Id }, ExecutionEvent[]>(),
  list_artifacts: op<{ conversation_id: Id; limit: number }, Artifact[]>(),
  list_work_items: op<{ conversation_id: Id; limit: number }, WorkItem[]>(),
  get_gpu_utilization: op<NoArgs, { label: string; percent: number }>(),
  read_chart_asset: op<{ path: string }, { document: string }>(),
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
  get_work_item: op<{ work_item_id: Id }, WorkItem>(),
  run_work_item: op<
    { work_item_id: Id },
    { job_id: Id; work_item_id: Id; conversation_id?: Id; user_message_id?: Id; already_running: boolean }
  >(),
  get_artifact: op<{ artifact_id: Id }, Artifact>(),
  open_artifact_file: op<{ artifact_id: Id }, { opened: boolean }>(),
  // ---- end workboard ----

  // ---- supervisors ----
  list_supervisors: op<NoArgs, Supervisor[]>(),
  create_supervisor: op<{ supervisor: SupervisorFields }, { id: Id }>(),
  update_supervisor: op<{ supervisor: SupervisorFields & { id: Id } }, Done>(),
  delete_supervisor: op<{ supervisor_id: Id }, Done>(),
  list_supervisor_agents: op<{ supervisor_id: Id }, AgentInfo[]>(),
  list_supervisor_tools: op<{ supervisor_id: Id }, Tool[]>(),
  add_supervisor_agent: op<{ supervisor_id: Id; agent_id: Id }, Done>(),
  remove_supervisor_agent: op<{ supervisor_id: Id; agent_id: Id }, Done>(),
  // ---- end supervisors ----

  // ---- planners ----
  list_planners: op<NoArgs, Planner[]>(),
  create_planner: op<{ planner: PlannerFields }, { id: Id }>(),
  update_planner: op<{ planner: PlannerFields & { id: Id } }, Done>(),
  delete_planner: op<{ planner_id: Id }, Done>(),
  // ---- end planners ----

  // ---- agents ----
  create_agent: op<NoArgs, { agent_id: Id }>(),
  update_agent: op<{ agent_id: Id; fields: AgentFields }, Record<string, never>>(),
  add_agent_tool: op<{ agent_id: Id; tool_id: Id }, Record<string, never>>(),
  remove_agent_tool: op<{ agent_id: Id; tool_id: Id }, Record<string, never>>(),
  publish_agent_snapshot: op<{ agent_id: Id }, { version_tag: string }>(),
  preflight_check_agent: op<{ instructions: string }, { report: string }>(),
  /** When the agent's row was last written, as stored ("YYYY-MM-DD HH:MM:SS", UTC). */
  get_agent_updated_at: op<{ agent_id: Id }, { updated_at: string | null }>(),
  /** Versions of an agent or a tool, newest first (ties by id); the tools page uses these too. */
  list_versions: op<VersionOwner, VersionSummary[]>(),
  get_version_content: op<VersionOwner & { version_id: Id }, VersionContent>(),
  /** Answers what the record now holds. */
  restore_version: op<VersionOwner & { version_id: Id }, VersionContent>(),
  // ---- end agents ----

  // ---- tools ----
  list_tools: op<NoArgs, Tool[]>(),
  create_tool: op<NoArgs, { tool_id: Id }>(),
  update_tool: op<{ tool_id: Id; fields: ToolFields }, Record<string, never>>(),
  /** Stores the code, then snapshots it. */
  publish_tool_snapshot: op<{ tool_id: Id; code: string }, { version_tag: string }>(),
  list_tool_test_cases: op<{ tool_id: Id }, ToolTestCase[]>(),
  create_tool_test_case: op<
    { tool_id: Id; name: string; input: string; expected_substring: string | null },
    Record<string, never>
  >(),
  update_tool_test_case: op<
    { test_case_id: Id; name: string; input: string; expected_substring: string | null },
    Record<string, never>
  >(),
  delete_tool_test_case: op<{ test_case_id: Id }, Record<string, never>>(),
  /** A job; its result is a `ToolTestResult`, recorded on the case when one is named. */
  run_tool_test: op<
    { tool_id: Id; language: string; code: string; input: string; expected_substring: string; test_case_id: Id | null },
    { job_id: Id }
  >(),
  // ---- end tools ----

  // ---- workflows ----
  list_workflows: op<NoArgs, Workflow[]>(),
  create_workflow: op<NoArgs, { workflow_id: Id }>(),
  /** The whole editable record. */
  update_workflow: op<
    {
      workflow_id: Id;
      name: string;
      description: string | null;
      trigger_type: string;
      trigger_config: string | null;
      status: string;
    },
    { updated: true }
  >(),
  delete_workflow: op<{ workflow_id: Id }, { deleted: true }>(),
  list_workflow_steps: op<{ workflow_id: Id }, WorkflowStep[]>(),
  add_workflow_step: op<{ workflow_id: Id }, { step_id: Id }>(),
  /** The whole editable step; `step_order` is 1 or more. */
  update_workflow_step: op<
    { step_id: Id; workflow_id: Id; step_order: number; name: string; prompt: string; enabled: boolean },
    { updated: true }
  >(),
  delete_workflow_step: op<{ step_id: Id }, { deleted: true }>(),
  list_workflow_runs: op<{ workflow_id: Id; limit: number }, WorkflowRun[]>(),
  list_workflow_step_runs: op<{ workflow_run_id: Id }, WorkflowStepRun[]>(),
  list_workflow_execution_runs: op<{ workflow_run_id: Id; limit: number }, ExecutionRun[]>(),
  /** Writes the run row, answers at once; the steps run in the job (`cancel_job` stops it). */
  run_workflow: op<{ workflow_id: Id }, { job_id: Id; run_id: Id }>(),
  // ---- end workflows ----

  // ---- computer ----
  load_computer_supervision: op<NoArgs, ComputerSupervision>(),
  /** Supervisors and agents that hold the desktop tool, the desktop domains first. */
  list_desktop_tool_owners: op<NoArgs, ToolOwner[]>(),
  start_observation_session: op<NoArgs, Done>(),
  start_approval_session: op<NoArgs, Done>(),
  start_trusted_session: op<NoArgs, Done>(),
  end_computer_session: op<NoArgs, Done>(),
  pause_computer_session: op<NoArgs, Done>(),
  emergency_stop_computer_session: op<NoArgs, Done>(),
  /** `token`: the pending action the page showed; refused once another replaced it. */
  approve_computer_action: op<{ token: string }, Done>(),
  reject_computer_action: op<{ token: string }, Done>(),
  // ---- end computer ----

  // ---- files ----
  upload_attachment: op<{ filename: string; data: string }, UploadedFile>(),

  // ---- settings ----
  get_all_settings: op<NoArgs, Record<string, string>>(),
  /** Only the keys the pages edit; the value is stored as given (refused: 400 with the reason). */
  save_setting: op<{ key: string; value: string }, Done>(),
  /** Starts the check as a job; its result is a `RuntimeHealth`. */
  check_runtime_health: op<NoArgs, { job_id: Id }>(),
  // ---- end settings ----
} as const;

export type Operations = typeof OPERATIONS;
export type Operation = keyof Operations;
export type ArgsOf<K extends Operation> = Operations[K] extends Op<infer A, unknown> ? A : never;
export type ResultOf<K extends Operation> = Operations[K] extends Op<unknown, infer R> ? R : never;

export const OPERATION_NAMES = Object.keys(OPERATIONS) as Operation[];
