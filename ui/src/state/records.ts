// The records the API answers with, in the program's own field names. Ids (64-bit) are decimal
// text; a column that may be NULL is `| null`; datetimes are "YYYY-MM-DD HH:MM:SS" text.
/** A snowflake id: decimal text, because it exceeds 2^53. */
export type Id = string;

/** The version the program stores for a record saved without one. */
export const DEFAULT_VERSION = '1.0.0';

export type DateTime = string;

/** A server-side job (a chat message, a work item, a workflow run). */
export type JobState = 'queued' | 'running' | 'completed' | 'failed' | 'cancelled';

export interface JobStatus {
  id: Id;
  kind: string;
  /** The record the job works on ("conversation:<id>", ...); empty when it names none. */
  key: string;
  state: JobState;
  /** Which step of its flow a running job is in; empty until the flow reports one. */
  phase: string;
  /** Fields the flow made known while it runs (e.g. the run id it writes). */
  info: Record<string, unknown>;
  /** The flow's answer, once completed. */
  result: unknown;
  /** The whole error chain, once failed. */
  error: string | null;
}

export interface Planner {
  id: Id;
  name: string;
  description: string | null;
  instructions: string | null;
  model: string | null;
  domain: string;
  version: string | null;
  code: string | null;
}

export interface Supervisor {
  id: Id;
  name: string;
  description: string | null;
  instructions: string | null;
  model: string | null;
  domain: string;
  version: string | null;
  code: string | null;
  bypass_synthesizer: boolean;
  fast_path_keywords: string | null;
  verification_agent_id: Id | null;
  routing_priority: number;
  hide_evidence: boolean;
  report_style: string | null;
  skip_fast_path_if_artifacts: boolean;
  artifact_fast_path_keywords: string | null;
}

/** A supervisor and one of its agents that holds a given tool. */
export interface ToolOwner {
  supervisor: Supervisor;
  agent_name: string;
}

export interface AgentInfo {
  id: Id;
  name: string;
  description: string;
  tools: string[];
  instructions: string;
  model: string;
  domain: string;
  version: string;
  code: string | null;
  source_files: string[];
}

export interface Tool {
  id: Id;
  name: string;
  description: string;
  code: string;
  language: string;
  script_path: string | null;
  required_intent: string | null;
  safety_level: string;
  version: string;
}

export interface ToolTestCase {
  id: Id;
  tool_id: Id;
  name: string;
  input: string;
  expected_substring: string | null;
  last_status: string | null;
  last_output: string | null;
  last_run_at: string | null;
  created_at: DateTime;
  updated_at: DateTime;
}

export interface VersionSummary {
  id: Id;
  version_tag: string;
  changelog: string | null;
  created_at: DateTime;
}

export interface Workflow {
  id: Id;
  name: string;
  description: string | null;
  trigger_type: string;
  trigger_config: string | null;
  status: string;
  created_at: DateTime;
  updated_at: DateTime;
}

export interface WorkflowStep {
  id: Id;
  workflow_id: Id;
  step_order: number;
  name: string;
  prompt: string;
  enabled: boolean;
  created_at: DateTime;
  updated_at: DateTime;
}

export interface Conversation {
  id: Id;
  title: string;
  created_at: DateTime;
}

/** An attached file; its bytes come from the attachment file route, never from a path. */
export interface Attachment {
  id: Id;
  message_id: Id;
  filename: string;
  content_type: string;
  size: number;
}

export interface Message {
  id: Id;
  conversation_id: Id;
  role: string;
  content: string;
  created_at: DateTime;
  hide_evidence: boolean;
  attachments: Attachment[];
}

/** A produced artifact; a file artifact's bytes come from the artifact file route. */
export interface Artifact {
  id: Id;
  conversation_id: Id;
  execution_run_id: Id | null;
  domain: string | null;
  step_text: string | null;
  kind: string;
  label: string;
  content: string | null;
  file_path: string | null;
  content_type: string | null;
  metadata_json: string | null;
  created_at: DateTime;
}

export interface WorkItem {
  id: Id;
  conversation_id: Id;
  title: string;
  brief: string | null;
  status: string;
  surface_kind: string;
  assigned_domain: string | null;
  prompt: string;
  source_artifact_ids_json: string | null;
  metadata_json: string | null;
  created_at: DateTime;
  updated_at: DateTime;
}

export interface ExecutionRun {
  id: Id;
  conversation_id: Id | null;
  user_query: string;
  status: string;
  final_response: string | null;
  error_message: string | null;
  started_at: DateTime;
  finished_at: DateTime | null;
}

export interface ExecutionEvent {
  id: Id;
  run_id: Id;
  sequence: number;
  event_type: string;
  status: string;
  domain: string | null;
  step_text: string | null;
  tool_name: string | null;
  model: string | null;
  message: string | null;
  details: string | null;
  created_at: DateTime;
}

export interface WorkflowRun {
  id: Id;
  workflow_id: Id;
  conversation_id: Id | null;
  status: string;
  summary: string | null;
  error_message: string | null;
  created_at: DateTime;
  finished_at: DateTime | null;
}

export interface WorkflowStepRun {
  id: Id;
  workflow_run_id: Id;
  workflow_step_id: Id;
  execution_run_id: Id | null;
  step_order: number;
  status: string;
  output: string | null;
  error_message: string | null;
  created_at: DateTime;
  finished_at: DateTime | null;
}

/** The supervised desktop session as `load_computer_supervision` reads it. */
export interface ComputerSupervision {
  mode: string;
  session_state: string;
  session_note: string;
  max_actions: number;
  action_count: number;
  session_timeout_ms: number;
  approval_state: string;
  pending_tool: string;
  pending_action: string;
  pending_domain: string;
  /** Names the pending action; an approval carries it back. */
  pending_token: string;
  session_started_at: string | null;
}

/** The result of the `check_runtime_health` job. */
export interface RuntimeHealth {
  ollama_url: string;
  models: string[];
  chat_model: string;
  title_model: string;
  runtime_dir: string;
  python_command: string | null;
  protoc_path: string | null;
  ollama_reachable: boolean;
  chat_model_installed: boolean;
  title_model_installed: boolean;
  native_tools_active: boolean;
  /** UTC, "%Y-%m-%d %H:%M:%S". */
  checked_at: string;
}
