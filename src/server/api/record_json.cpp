/*
 * Turns stored records into the JSON the API sends. Conversations, attachments, messages and
 * execution events name their fields once in each_field, and two visitors walk that list:
 * tree_from_fields builds a Json object through tree_of, and write_fields appends text to the
 * caller's string through write_value. The other records have only a tree form. In the field lists
 * the C++ type of a value picks the overload and so decides how it is sent. Apart from AgentInfo,
 * which starts from a shared helper, a record member reaches the client only once it is named
 * here.
 */
#include "server/api/record_json.h"

#include "server/api_args.h"
#include "support/json_or_null.h"
#include "support/json_write.h"

namespace kelvarin::server {

namespace {

Json opt(const std::optional<std::string>& v) { return json_or_null(v); }

// A 64-bit id in a field list: sent as decimal text, unlike a plain count.
struct Id {
  // The wrapper exists to pick the id overloads: Id{42} is sent as the quoted text "42", while a
  // bare int64_t of 42, such as an attachment's size, is sent as the number 42.
  int64_t value;
};

// The records the API streams have one field list each, walked both by the tree builder and by
// the text writer, so the two forms cannot drift apart.
template <typename Visit>
void each_field(const Conversation& r, Visit&& visit) {
  // Keys must be unique within a list and need no JSON escaping: the text writer copies them raw
  // and would write a repeated key twice, while the tree would keep only the first.
  visit("id", Id{r.id});
  visit("title", r.title);
  visit("created_at", r.created_at);
}

template <typename Visit>
void each_field(const Attachment& r, Visit&& visit) {
  visit("id", Id{r.id});
  visit("message_id", Id{r.message_id});
  visit("filename", r.filename);
  visit("file_path", r.file_path);
  visit("content_type", r.content_type);
  visit("size", r.size);
}

template <typename Visit>
void each_field(const Message& r, Visit&& visit) {
  visit("id", Id{r.id});
  visit("conversation_id", Id{r.conversation_id});
  visit("role", r.role);
  visit("content", r.content);
  visit("created_at", r.created_at);
  visit("hide_evidence", r.hide_evidence);
  // The one nested list: each attachment is walked through its own each_field, so a message
  // carries its attachments in full.
  visit("attachments", r.attachments);
}

template <typename Visit>
void each_field(const ExecutionEvent& r, Visit&& visit) {
  visit("id", Id{r.id});
  visit("run_id", Id{r.run_id});
  visit("sequence", r.sequence);
  visit("event_type", r.event_type);
  visit("status", r.status);
  visit("domain", r.domain);
  visit("step_text", r.step_text);
  visit("tool_name", r.tool_name);
  visit("model", r.model);
  visit("message", r.message);
  visit("details", r.details);
  visit("created_at", r.created_at);
}

// Each tree_of overload needs a twin in write_value that gives the same JSON, or the two forms of
// a record would differ. A field of another integer width does not compile, because bool and
// int64_t would fit it equally well.
Json tree_of(Id id) { return id_to_json(id.value); }
Json tree_of(const std::string& v) { return v; }
Json tree_of(const std::optional<std::string>& v) { return opt(v); }
Json tree_of(bool v) { return v; }
Json tree_of(int64_t v) { return v; }
template <typename T>
Json tree_of(const std::vector<T>& list) {
  // Goes to the list template in the header, which calls to_json on each element, so T needs a
  // to_json of its own.
  return to_json(list);
}

template <typename T>
Json tree_from_fields(const T& r) {
  // Has to start as an object: a default Json is null, and get_ref throws when the value does not
  // hold the type asked for.
  Json j = Json::object();
  auto& fields = j.get_ref<Json::object_t&>();
  each_field(r, [&](const char* key, const auto& value) { fields.emplace(key, tree_of(value)); });
  return j;
}

// Declared ahead because the calls are mutual: write_fields calls write_value for each field, and
// the vector overload of write_value calls write_fields for each element.
template <typename T>
void write_fields(std::string& out, const T& r);

void write_value(std::string& out, Id id) { append_json_id(out, id.value); }
void write_value(std::string& out, const std::string& v) { append_json_string(out, v); }
void write_value(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    append_json_string(out, *v);
  } else {
    out += "null";
  }
}
void write_value(std::string& out, bool v) { out += v ? "true" : "false"; }
void write_value(std::string& out, int64_t v) { out += std::to_string(v); }
template <typename T>
void write_value(std::string& out, const std::vector<T>& list) {
  // The comma goes in front of every element but the first, so two elements give [{...},{...}] and
  // an empty list gives [].
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    write_fields(out, list[i]);
  }
  out += ']';
}

template <typename T>
void write_fields(std::string& out, const T& r) {
  // Holds the character due before the next key: the brace for the first field, a comma from then
  // on. An id of 7 and a title of x give {"id":"7" after the first visit and ,"title":"x" after
  // the second.
  char before = '{';
  each_field(r, [&](const char* key, const auto& value) {
    out += before;
    before = ',';
    out += '"';
    out += key;
    out += "\":";
    write_value(out, value);
  });
  // If no field was visited, the opening brace is still owed, and adding it here makes the result
  // {} instead of a lone closing brace.
  if (before == '{') out += '{';
  out += '}';
}

}  // namespace

// The tree and text forms of a record must stay on the same each_field list. Attachments get no
// text function of their own here, since their text is written as part of a message.
Json to_json(const Conversation& r) { return tree_from_fields(r); }
void write_conversation_json(std::string& out, const Conversation& r) { write_fields(out, r); }
Json to_json(const Attachment& r) { return tree_from_fields(r); }
Json to_json(const Message& r) { return tree_from_fields(r); }
void write_message_json(std::string& out, const Message& r) { write_fields(out, r); }
Json to_json(const ExecutionEvent& r) { return tree_from_fields(r); }
void write_execution_event_json(std::string& out, const ExecutionEvent& r) { write_fields(out, r); }

// Artifacts are not written as text directly, so they have no each_field list and the keys are set
// here one by one.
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
  // Sent as the stored text inside a JSON string, not as a nested object, so the receiver has to
  // parse it a second time.
  j["metadata_json"] = opt(r.metadata_json);
  j["created_at"] = r.created_at;
  return j;
}

// Also the answer of the workboard handlers that create an item or change its status, so a caller
// gets the full row back after a write.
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
  // Stored text again: an item created from artifacts 3 and 5 shows the string "[3,5]" here, with
  // the ids as numbers inside it, unlike the id fields above.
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
  // The response, the error and the finish time can each be absent; their keys are still present
  // with null, so a reader need not test for missing keys.
  j["final_response"] = opt(r.final_response);
  j["error_message"] = opt(r.error_message);
  j["started_at"] = r.started_at;
  j["finished_at"] = opt(r.finished_at);
  return j;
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
  // This id is optional: a supervisor without a verification agent gives null.
  j["verification_agent_id"] = id_to_json(r.verification_agent_id);
  j["routing_priority"] = r.routing_priority;
  j["hide_evidence"] = r.hide_evidence;
  j["report_style"] = opt(r.report_style);
  // This field and the next are sent but not read back by the supervisor handlers, so editing them
  // in a request has no effect there.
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
  // The helper fills the other fields; the assignment after it sets the id in this API's text
  // form, replacing an id the helper may have put there.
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

// Holds no code, only what a list of versions needs, so a long history stays small to send.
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

// Ties a step's run to its workflow run, its step and its execution run. The order is read from
// the run's own row, not looked up through the step.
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

// The fields are picked by hand because this record holds more than the page may see; adding a
// line here exposes that member to the page.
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

// Each inner pair starts with a string, which is what makes the Json initializer list an object
// and not an array of arrays.
Json to_json(const ToolOwner& r) { return Json{{"supervisor", to_json(r.supervisor)}, {"agent_name", r.agent_name}}; }

}  // namespace kelvarin::server
