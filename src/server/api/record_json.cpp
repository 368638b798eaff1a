#include "server/api/record_json.h"

#include "server/api_args.h"
#include "support/json_write.h"

namespace kelvarin::server {

namespace {

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

}  // namespace

Json to_json(const Conversation& r) {
  // The side list answers every conversation: the object's room is taken once.
  Json j = Json::object();
  auto& fields = j.get_ref<Json::object_t&>();
  fields.reserve(3);
  fields.emplace("id", id_to_json(r.id));
  fields.emplace("title", r.title);
  fields.emplace("created_at", r.created_at);
  return j;
}

void write_conversation_json(std::string& out, const Conversation& r) {
  out += "{\"id\":";
  append_json_id(out, r.id);
  out += ",\"title\":";
  append_json_string(out, r.title);
  out += ",\"created_at\":";
  append_json_string(out, r.created_at);
  out += '}';
}

Json to_json(const Attachment& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["message_id"] = id_to_json(r.message_id);
  j["filename"] = r.filename;
  j["file_path"] = r.file_path;
  j["content_type"] = r.content_type;
  j["size"] = r.size;
  return j;
}

Json to_json(const Message& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["conversation_id"] = id_to_json(r.conversation_id);
  j["role"] = r.role;
  j["content"] = r.content;
  j["created_at"] = r.created_at;
  j["hide_evidence"] = r.hide_evidence;
  j["attachments"] = to_json(r.attachments);
  return j;
}

void write_message_json(std::string& out, const Message& r) {
  out += "{\"id\":";
  append_json_id(out, r.id);
  out += ",\"conversation_id\":";
  append_json_id(out, r.conversation_id);
  out += ",\"role\":";
  append_json_string(out, r.role);
  out += ",\"content\":";
  append_json_string(out, r.content);
  out += ",\"created_at\":";
  append_json_string(out, r.created_at);
  out += r.hide_evidence ? ",\"hide_evidence\":true" : ",\"hide_evidence\":false";
  out += ",\"attachments\":[";
  for (size_t i = 0; i < r.attachments.size(); ++i) {
    const Attachment& a = r.attachments[i];
    if (i > 0) out += ',';
    out += "{\"id\":";
    append_json_id(out, a.id);
    out += ",\"message_id\":";
    append_json_id(out, a.message_id);
    out += ",\"filename\":";
    append_json_string(out, a.filename);
    out += ",\"file_path\":";
    append_json_string(out, a.file_path);
    out += ",\"content_type\":";
    append_json_string(out, a.content_type);
    out += ",\"size\":";
    out += std::to_string(a.size);
    out += '}';
  }
  out += "]}";
}

Json to_json(const Artifact& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["conversation_id"] = id_to_json(r.conversation_id);
  j["execution_run_id"] = id_to_json(r.execution_run_id);
  j["domain"] = opt(r.domain);
  j["step_text"] = opt(r.step_text);
  j["kind"] = r.kind;
  j["label"] = r.label;
  j["content"] = opt(r.content);
  j["file_path"] = opt(r.file_path);
  j["content_type"] = opt(r.content_type);
  j["metadata_json"] = opt(r.metadata_json);
  j["created_at"] = r.created_at;
  return j;
}

Json to_json(const WorkItem& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["conversation_id"] = id_to_json(r.conversation_id);
  j["title"] = r.title;
  j["brief"] = opt(r.brief);
  j["status"] = r.status;
  j["surface_kind"] = r.surface_kind;
  j["assigned_domain"] = opt(r.assigned_domain);
  j["prompt"] = r.prompt;
  j["source_artifact_ids_json"] = opt(r.source_artifact_ids_json);
  j["metadata_json"] = opt(r.metadata_json);
  j["created_at"] = r.created_at;
  j["updated_at"] = r.updated_at;
  return j;
}

Json to_json(const ExecutionRun& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["conversation_id"] = id_to_json(r.conversation_id);
  j["user_query"] = r.user_query;
  j["status"] = r.status;
  j["final_response"] = opt(r.final_response);
  j["error_message"] = opt(r.error_message);
  j["started_at"] = r.started_at;
  j["finished_at"] = opt(r.finished_at);
  return j;
}

Json to_json(const ExecutionEvent& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["run_id"] = id_to_json(r.run_id);
  j["sequence"] = r.sequence;
  j["event_type"] = r.event_type;
  j["status"] = r.status;
  j["domain"] = opt(r.domain);
  j["step_text"] = opt(r.step_text);
  j["tool_name"] = opt(r.tool_name);
  j["model"] = opt(r.model);
  j["message"] = opt(r.message);
  j["details"] = opt(r.details);
  j["created_at"] = r.created_at;
  return j;
}

namespace {
void append_json_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}
}  // namespace

void write_execution_event_json(std::string& out, const ExecutionEvent& r) {
  out += "{\"id\":";
  append_json_id(out, r.id);
  out += ",\"run_id\":";
  append_json_id(out, r.run_id);
  out += ",\"sequence\":";
  out += std::to_string(r.sequence);
  out += ",\"event_type\":";
  append_json_string(out, r.event_type);
  out += ",\"status\":";
  append_json_string(out, r.status);
  for (auto [key, value] : {std::pair{",\"domain\":", &r.domain}, std::pair{",\"step_text\":", &r.step_text},
                            std::pair{",\"tool_name\":", &r.tool_name}, std::pair{",\"model\":", &r.model},
                            std::pair{",\"message\":", &r.message}, std::pair{",\"details\":", &r.details}}) {
    out += key;
    append_json_optional(out, *value);
  }
  out += ",\"created_at\":";
  append_json_string(out, r.created_at);
  out += '}';
}

Json to_json(const Supervisor& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["name"] = r.name;
  j["description"] = opt(r.description);
  j["instructions"] = opt(r.instructions);
  j["model"] = opt(r.model);
  j["domain"] = r.domain;
  j["version"] = opt(r.version);
  j["code"] = opt(r.code);
  j["bypass_synthesizer"] = r.bypass_synthesizer;
  j["fast_path_keywords"] = opt(r.fast_path_keywords);
  j["verification_agent_id"] = id_to_json(r.verification_agent_id);
  j["routing_priority"] = r.routing_priority;
  j["hide_evidence"] = r.hide_evidence;
  j["report_style"] = opt(r.report_style);
  j["skip_fast_path_if_artifacts"] = r.skip_fast_path_if_artifacts;
  j["artifact_fast_path_keywords"] = opt(r.artifact_fast_path_keywords);
  return j;
}

Json to_json(const Planner& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["name"] = r.name;
  j["description"] = opt(r.description);
  j["instructions"] = opt(r.instructions);
  j["model"] = opt(r.model);
  j["domain"] = r.domain;
  j["version"] = opt(r.version);
  j["code"] = opt(r.code);
  return j;
}

Json to_json(const AgentInfo& r) {
  Json j = agent_info_to_json(r);
  j["id"] = id_to_json(r.id);
  return j;
}

Json to_json(const Tool& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["name"] = r.name;
  j["description"] = r.description;
  j["code"] = r.code;
  j["language"] = r.language;
  j["script_path"] = opt(r.script_path);
  j["required_intent"] = opt(r.required_intent);
  j["safety_level"] = r.safety_level;
  j["version"] = r.version;
  return j;
}

Json to_json(const ToolTestCase& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["tool_id"] = id_to_json(r.tool_id);
  j["name"] = r.name;
  j["input"] = r.input;
  j["expected_substring"] = opt(r.expected_substring);
  j["last_status"] = opt(r.last_status);
  j["last_output"] = opt(r.last_output);
  j["last_run_at"] = opt(r.last_run_at);
  j["created_at"] = r.created_at;
  j["updated_at"] = r.updated_at;
  return j;
}

Json to_json(const VersionSummary& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["version_tag"] = r.version_tag;
  j["changelog"] = opt(r.changelog);
  j["created_at"] = r.created_at;
  return j;
}

Json to_json(const Workflow& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["name"] = r.name;
  j["description"] = opt(r.description);
  j["trigger_type"] = r.trigger_type;
  j["trigger_config"] = opt(r.trigger_config);
  j["status"] = r.status;
  j["created_at"] = r.created_at;
  j["updated_at"] = r.updated_at;
  return j;
}

Json to_json(const WorkflowStep& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["workflow_id"] = id_to_json(r.workflow_id);
  j["step_order"] = r.step_order;
  j["name"] = r.name;
  j["prompt"] = r.prompt;
  j["enabled"] = r.enabled;
  j["created_at"] = r.created_at;
  j["updated_at"] = r.updated_at;
  return j;
}

Json to_json(const WorkflowRun& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["workflow_id"] = id_to_json(r.workflow_id);
  j["conversation_id"] = id_to_json(r.conversation_id);
  j["status"] = r.status;
  j["summary"] = opt(r.summary);
  j["error_message"] = opt(r.error_message);
  j["created_at"] = r.created_at;
  j["finished_at"] = opt(r.finished_at);
  return j;
}

Json to_json(const WorkflowStepRun& r) {
  Json j = Json::object();
  j["id"] = id_to_json(r.id);
  j["workflow_run_id"] = id_to_json(r.workflow_run_id);
  j["workflow_step_id"] = id_to_json(r.workflow_step_id);
  j["execution_run_id"] = id_to_json(r.execution_run_id);
  j["step_order"] = r.step_order;
  j["status"] = r.status;
  j["output"] = opt(r.output);
  j["error_message"] = opt(r.error_message);
  j["created_at"] = r.created_at;
  j["finished_at"] = opt(r.finished_at);
  return j;
}

Json to_json(const ComputerSupervision& r) {
  Json j = Json::object();
  j["mode"] = r.mode;
  j["session_state"] = r.session_state;
  j["session_note"] = r.session_note;
  j["max_actions"] = r.max_actions;
  j["action_count"] = r.action_count;
  j["session_timeout_ms"] = r.session_timeout_ms;
  j["approval_state"] = r.approval_state;
  j["pending_tool"] = r.pending_tool;
  j["pending_action"] = r.pending_action;
  j["pending_domain"] = r.pending_domain;
  j["pending_token"] = r.pending_token;
  j["session_started_at"] = opt(r.session_started_at);
  return j;
}

Json to_json(const ToolOwner& r) { return Json{{"supervisor", to_json(r.supervisor)}, {"agent_name", r.agent_name}}; }

}  // namespace kelvarin::server
