#pragma once
// The tool catalogue and the test cases kept for each tool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "records/rows.h"
#include "support/error.h"

namespace kelvarin {

namespace db {
class Connection;
class Row;
}  // namespace db

//! Every tool, in the database's order.
Result<std::vector<Tool>> list_tools(const DbHandle& db);
//! Maps a row with the nine tool columns (code already cast to text).
Result<Tool> tool_from_row(const db::Row& row);
//! A new tool with no code, an empty script path, safety level "standard" and the default version;
//! a conflict while the agent acts on the desktop.
Result<int64_t> create_tool(const DbHandle& db, const std::string& name, const std::string& description,
                            const std::string& language);
//! Writes every field; an edit that changes what runs waits while the agent acts, as above.
Result<void> update_tool(const DbHandle& db, const Tool& tool);

//! The edited fields of a tool; an absent member is left as stored. For the two optional
//! columns, an inner nullopt stores NULL.
struct ToolFields {
  std::optional<std::string> name, description, code, language, safety_level;
  std::optional<std::optional<std::string>> script_path, required_intent;
};
//! Writes only the given fields, in one transaction; "tool <id> does not exist" when no row has that id.
//! While the agent acts on the desktop, an edit that changes what runs waits (a conflict).
Result<void> update_tool_fields(const DbHandle& db, int64_t tool_id, const ToolFields& fields);
//! On a held connection, inside the transaction that writes `fields`: the conflict of an edit
//! that changes what the tool runs (its name, code, language, script path, required intent, or
//! a less strict safety level) while the agent acts on the desktop, also when the stored tool
//! cannot be read; success otherwise.
Result<void> unless_acting_changes(db::Connection& conn, int64_t tool_id, const ToolFields& fields);

//! Test cases of a tool, latest change first (ties: higher id first).
Result<std::vector<ToolTestCase>> list_tool_test_cases(const DbHandle& db, int64_t tool_id);
Result<void> create_tool_test_case(const DbHandle& db, int64_t tool_id, const std::string& name,
                                   const std::string& input, const std::optional<std::string>& expected_substring);
//! Writes name, input and expected substring of the case with that id.
Result<void> update_tool_test_case(const DbHandle& db, const ToolTestCase& test_case);
Result<void> delete_tool_test_case(const DbHandle& db, int64_t test_case_id);
//! Fails, as not found, unless the tool exists and, when a case is named, the case is one of its own.
Result<void> require_tool_test_target(const DbHandle& db, int64_t tool_id, std::optional<int64_t> test_case_id);
Result<void> record_tool_test_result(const DbHandle& db, int64_t test_case_id, const std::string& status,
                                     const std::string& output);

}  // namespace kelvarin
