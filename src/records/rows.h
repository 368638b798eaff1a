#pragma once
// Plain records of database rows, one field per column read; data access decodes them
// (backend/row_decoders.h).
// A datetime is kept as text in the form "YYYY-MM-DD HH:MM:SS" (with a fraction when stored).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin {

using DateTime = std::string;

//! The version a new agent, supervisor, planner or tool starts with, and the one an absent version
//! takes.
inline constexpr std::string_view kDefaultVersion = "1.0.0";

struct Planner {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description, instructions, model;
  std::string domain;
  std::optional<std::string> version, code;
};

struct Supervisor {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description, instructions, model;
  std::string domain;
  std::optional<std::string> version, code;
  bool bypass_synthesizer = false;
  std::optional<std::string> fast_path_keywords;
  std::optional<int64_t> verification_agent_id;
  int32_t routing_priority = 0;
  bool hide_evidence = false;
  std::optional<std::string> report_style;
  bool skip_fast_path_if_artifacts = false;
  std::optional<std::string> artifact_fast_path_keywords;
};

//! A row of `tools` (mapped by data access itself, see tool_from_row): NULL texts read as empty,
//! a NULL safety level as "standard".
struct Tool {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string code;      //!< read as CAST(code AS TEXT)
  std::string language;  //!< "python" for a script tool, or the native marker of a built-in tool
  std::optional<std::string> script_path;
  std::optional<std::string> required_intent;  //!< comma-separated intent words
  std::string safety_level = "standard";
  std::string version;
};

struct ToolTestCase {
  int64_t id = 0;
  int64_t tool_id = 0;
  std::string name;
  std::string input;
  std::optional<std::string> expected_substring, last_status, last_output, last_run_at;
  std::string created_at, updated_at;
};

struct VersionSummary {
  int64_t id = 0;
  std::string version_tag;
  std::optional<std::string> changelog;
  DateTime created_at;
};

struct Workflow {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string trigger_type;
  std::optional<std::string> trigger_config;
  std::string status;
  DateTime created_at, updated_at;
};

struct WorkflowStep {
  int64_t id = 0;
  int64_t workflow_id = 0;
  int64_t step_order = 0;
  std::string name;
  std::string prompt;
  bool enabled = true;
  DateTime created_at, updated_at;
};

struct Conversation {
  int64_t id = 0;
  std::string title;
  DateTime created_at;
};

struct Attachment {
  int64_t id = 0;
  int64_t message_id = 0;
  std::string filename, file_path, content_type;
  int64_t size = 0;
};

//! A row of `messages` with its attachments (mapped by data access itself).
struct Message {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::string role;
  std::string content;
  DateTime created_at;
  bool hide_evidence = false;
  std::vector<Attachment> attachments;
};

struct Artifact {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::optional<int64_t> execution_run_id;
  std::optional<std::string> domain, step_text;
  std::string kind, label;
  std::optional<std::string> content, file_path, content_type, metadata_json;
  DateTime created_at;
};

struct WorkItem {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::string title;
  std::optional<std::string> brief;
  std::string status, surface_kind;
  std::optional<std::string> assigned_domain;
  std::string prompt;
  std::optional<std::string> source_artifact_ids_json, metadata_json;
  DateTime created_at, updated_at;
};

struct ExecutionRun {
  int64_t id = 0;
  std::optional<int64_t> conversation_id;
  std::string user_query, status;
  std::optional<std::string> final_response, error_message;
  DateTime started_at;
  std::optional<DateTime> finished_at;
};

struct ExecutionEvent {
  int64_t id = 0;
  int64_t run_id = 0;
  int64_t sequence = 0;
  std::string event_type, status;
  std::optional<std::string> domain, step_text, tool_name, model, message, details;
  DateTime created_at;
};

struct WorkflowRun {
  int64_t id = 0;
  int64_t workflow_id = 0;
  std::optional<int64_t> conversation_id;
  std::string status;
  std::optional<std::string> summary, error_message;
  DateTime created_at;
  std::optional<DateTime> finished_at;
};

struct WorkflowStepRun {
  int64_t id = 0;
  int64_t workflow_run_id = 0;
  int64_t workflow_step_id = 0;
  std::optional<int64_t> execution_run_id;
  int64_t step_order = 0;
  std::string status;
  std::optional<std::string> output, error_message;
  DateTime created_at;
  std::optional<DateTime> finished_at;
};

//! Reads "YYYY-MM-DD[ T]HH:MM[:SS[.fff]][Z|+HH:MM|-HH:MM]" as "YYYY-MM-DD HH:MM:SS[.fff]" (the
//! offset is dropped); nullopt for anything else.
std::optional<DateTime> parse_datetime_text(std::string_view text);
//! The same form as Unix milliseconds, the named offset applied; nullopt when no offset is named.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace kelvarin
