#pragma once
// The API's JSON form of every record, in one place: keys are the record's field names, 64-bit
// ids are decimal strings, absent optional values are null, times are the stored text.
#include <string>
#include <vector>

#include "backend/computer_session.h"
#include "backend/supervisors.h"
#include "records/agent_info.h"
#include "records/rows.h"
#include "support/json.h"

namespace kelvarin::server {

Json to_json(const Conversation& r);
//! The compact text of to_json(r), written straight into `out`.
void write_conversation_json(std::string& out, const Conversation& r);
Json to_json(const Attachment& r);
Json to_json(const Message& r);
//! The compact text of to_json(r), written straight into `out`.
void write_message_json(std::string& out, const Message& r);
Json to_json(const Artifact& r);
Json to_json(const WorkItem& r);
Json to_json(const ExecutionRun& r);
Json to_json(const ExecutionEvent& r);
//! The compact text of to_json(r), written straight into `out`.
void write_execution_event_json(std::string& out, const ExecutionEvent& r);
Json to_json(const Supervisor& r);
Json to_json(const Planner& r);
Json to_json(const AgentInfo& r);
Json to_json(const Tool& r);
Json to_json(const ToolTestCase& r);
Json to_json(const VersionSummary& r);
Json to_json(const Workflow& r);
Json to_json(const WorkflowStep& r);
Json to_json(const WorkflowRun& r);
Json to_json(const WorkflowStepRun& r);
//! The page's view of the desktop session: the allowlist and the pending input stay on the server.
Json to_json(const ComputerSupervision& r);
Json to_json(const ToolOwner& r);

//! A list of records as a JSON array, in the list's order.
template <typename T>
Json to_json(const std::vector<T>& records) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(records.size());
  for (const T& r : records) out.push_back(to_json(r));
  return out;
}

}  // namespace kelvarin::server
