#pragma once
// Row decoders: the records of records/rows.h read from database rows, columns by name; the first
// field that does not fit fails the read with "column not found: <name>" or
// "error decoding column \"<name>\": <cause>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

Result<Planner> read_planner_row(const db::Row& row);
Result<Supervisor> read_supervisor_row(const db::Row& row);
Result<ToolTestCase> read_tool_test_case_row(const db::Row& row);
Result<VersionSummary> read_version_summary_row(const db::Row& row);
Result<Workflow> read_workflow_row(const db::Row& row);
Result<WorkflowStep> read_workflow_step_row(const db::Row& row);
Result<Conversation> read_conversation_row(const db::Row& row);
//! A row of `messages`, without its attachments.
Result<Message> read_message_row(const db::Row& row);
Result<Attachment> read_attachment_row(const db::Row& row);
Result<Artifact> read_artifact_row(const db::Row& row);
Result<WorkItem> read_work_item_row(const db::Row& row);
Result<ExecutionRun> read_execution_run_row(const db::Row& row);
Result<ExecutionEvent> read_execution_event_row(const db::Row& row);
Result<WorkflowRun> read_workflow_run_row(const db::Row& row);
Result<WorkflowStepRun> read_workflow_step_run_row(const db::Row& row);

// Field readers shared by the decoders above and by the records that data access maps itself.
// Each finds the column by name and checks the value's storage class.
namespace row_field {
//! A row key: NULL is refused rather than read as 0.
Result<int64_t> id(const db::Row& row, std::string_view name);
//! INTEGER; NULL reads as 0.
Result<int64_t> i64(const db::Row& row, std::string_view name);
Result<std::optional<int64_t>> opt_i64(const db::Row& row, std::string_view name);
//! INTEGER within the 32-bit range; NULL reads as 0.
Result<int32_t> i32(const db::Row& row, std::string_view name);
//! INTEGER, 0 is false; NULL reads as false.
Result<bool> boolean(const db::Row& row, std::string_view name);
//! TEXT holding valid UTF-8; NULL reads as the empty text.
Result<std::string> text(const db::Row& row, std::string_view name);
Result<std::optional<std::string>> opt_text(const db::Row& row, std::string_view name);
//! TEXT (RFC 3339 or SQLite's form), INTEGER (Unix seconds) or REAL (Julian day); NULL refused.
Result<DateTime> datetime(const db::Row& row, std::string_view name);
Result<std::optional<DateTime>> opt_datetime(const db::Row& row, std::string_view name);
}  // namespace row_field

}  // namespace kelvarin
