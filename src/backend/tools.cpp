/*
 * Stores the tool catalogue and each tool's test cases, turning rows into Tool values and edits
 * into SQL. Both tool update paths open a transaction in which unless_acting_changes compares the
 * edit with the stored row before anything is written, so an edit that alters what runs is refused
 * while desktop_acting() is true. Creating a tool is refused outright in that state, whereas test
 * cases are written without that check. A test case belongs to a tool through tool_id, and its
 * last run result is written separately from its editable fields.
 */
#include "backend/tools.h"

#include "backend/desktop_acting.h"
#include "backend/query.h"
#include "backend/row_decoders.h"

namespace kelvarin {

using backend::opt;

// Columns are looked up by name, so a query feeding this must supply these nine names, including
// the alias code. The first column that fails to read ends the mapping with its error.
Result<Tool> tool_from_row(const db::Row& row) {
  Tool t;
  auto id = row_field::id(row, "id");
  if (!id) return fail(id.error());
  t.id = *id;
  auto name = row_field::text(row, "name");
  if (!name) return fail(name.error());
  t.name = std::move(*name);
  // Folds NULL into empty text, while optional_text below keeps NULL apart as nullopt, a
  // difference that changes_what_runs relies on.
  auto text_or_empty = [&](const char* column, std::string& out) -> Result<void> {
    auto v = row_field::opt_text(row, column);
    if (!v) return fail(v.error());
    out = v->value_or(std::string());
    return {};
  };
  auto optional_text = [&](const char* column, std::optional<std::string>& out) -> Result<void> {
    auto v = row_field::opt_text(row, column);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
  };
  if (auto r = text_or_empty("description", t.description); !r) return fail(r.error());
  if (auto r = text_or_empty("code", t.code); !r) return fail(r.error());
  if (auto r = text_or_empty("language", t.language); !r) return fail(r.error());
  if (auto r = optional_text("script_path", t.script_path); !r) return fail(r.error());
  if (auto r = optional_text("required_intent", t.required_intent); !r) return fail(r.error());
  auto safety = row_field::opt_text(row, "safety_level");
  if (!safety) return fail(safety.error());
  t.safety_level = safety->value_or("standard");
  if (auto r = text_or_empty("version", t.version); !r) return fail(r.error());
  return t;
}

Result<std::vector<Tool>> list_tools(const DbHandle& db) {
  return backend::query_all(db,
                            "SELECT id, name, description, CAST(code AS TEXT) as code, language, script_path, "
                            "required_intent, safety_level, version FROM tools",
                            {}, tool_from_row);
}

namespace {

// Must select the same columns as list_tools, because both statements feed tool_from_row.
constexpr const char* kToolRow =
    "SELECT id, name, description, CAST(code AS TEXT) as code, language, script_path, required_intent, safety_level, "
    "version FROM tools WHERE id = ?";

// How much supervision a safety level asks for: more is stricter.
int strictness(std::string_view level) {
  // Text other than these two levels, "standard" included, ranks 0, so an unknown level counts as
  // the least strict.
  if (level == "dangerous") return 2;
  if (level == "high") return 1;
  return 0;
}

// An absent field counts as unchanged, and the description is not compared, so rewording it alone
// goes through.
bool changes_what_runs(const Tool& stored, const ToolFields& f) {
  // For script_path and required_intent the inner value is itself optional, so replacing a stored
  // text, even an empty one, with NULL counts as a difference.
  auto differs = [](const auto& field, const auto& was) { return field && *field != was; };
  if (differs(f.name, stored.name) || differs(f.code, stored.code) || differs(f.language, stored.language) ||
      differs(f.script_path, stored.script_path) || differs(f.required_intent, stored.required_intent))
    return true;
  // Only a move to a stricter level passes. "high" to "dangerous" tests 2 <= 1, which is false and
  // allowed; "dangerous" to "high" tests 1 <= 2 and counts as a change. So does swapping one rank
  // 0 text for another.
  return f.safety_level && *f.safety_level != stored.safety_level &&
         strictness(*f.safety_level) <= strictness(stored.safety_level);
}

}  // namespace

Result<void> unless_acting_changes(db::Connection& c, int64_t tool_id, const ToolFields& fields) {
  if (!desktop_acting()) return {};
  // The result may be an error, no row or a tool, and the test below must check in that order,
  // since dereferencing an empty optional is undefined.
  auto stored = backend::query_optional(c, kToolRow, {tool_id}, tool_from_row);
  // A tool that cannot be read could be anything: the edit waits as a change would.
  if (!stored || !*stored || changes_what_runs(**stored, fields))
    return fail(ErrorKind::kConflict, kDesktopActingRefusal);
  return {};
}

Result<int64_t> create_tool(const DbHandle& db, const std::string& name, const std::string& description,
                            const std::string& language) {
  // A new tool is new code to run.
  if (desktop_acting()) return fail(ErrorKind::kConflict, kDesktopActingRefusal);
  const int64_t id = next_id(db);
  auto r = backend::execute(db,
                            "INSERT INTO tools (id, name, description, code, language, script_path, required_intent, "
                            "safety_level, version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            {id, name, description, std::string(), language, std::string(), db::Null{},
                             std::string("standard"), std::string(kDefaultVersion)});
  if (!r) return fail(r.error());
  return id;
}

Result<void> update_tool(const DbHandle& db, const Tool& tool) {
  // Filled by position, so the order must follow the members of ToolFields; swapping two of the
  // strings would still compile. The outer optionals are engaged even when script_path is nullopt,
  // so a cleared path is compared too. The version is not part of the comparison.
  const ToolFields fields{tool.name,         tool.description, tool.code,           tool.language,
                          tool.safety_level, tool.script_path, tool.required_intent};
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    if (auto waits = unless_acting_changes(c, tool.id, fields); !waits) return waits;
    return backend::execute(
        c,
        "UPDATE tools SET name = ?, description = ?, code = ?, language = ?, script_path = ?, "
        "required_intent = ?, safety_level = ?, version = ?, updated_at = CURRENT_TIMESTAMP WHERE id "
        "= ?",
        {tool.name, tool.description, tool.code, tool.language, opt(tool.script_path), opt(tool.required_intent),
         tool.safety_level, tool.version, tool.id});
  });
}

// Runs one UPDATE per given field in a single transaction: a name and a code make two statements.
// With no field given, the tool's existence is still checked and updated_at stays as it was.
Result<void> update_tool_fields(const DbHandle& db, int64_t tool_id, const ToolFields& fields) {
  // One fixed statement per column: the statement is chosen, never built from the request.
  struct Column {
    const char* sql;
    std::optional<db::Value> value;
  };
  auto plain = [](const std::optional<std::string>& v) { return v ? std::optional<db::Value>(*v) : std::nullopt; };
  // Only the outer optional decides whether the column is written: absent skips it, while an inner
  // nullopt becomes a NULL to store.
  auto nullable = [](const std::optional<std::optional<std::string>>& v) {
    return v ? std::optional<db::Value>(opt(*v)) : std::nullopt;
  };
  const Column columns[] = {
      {"UPDATE tools SET name = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", plain(fields.name)},
      {"UPDATE tools SET description = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", plain(fields.description)},
      {"UPDATE tools SET code = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", plain(fields.code)},
      {"UPDATE tools SET language = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", plain(fields.language)},
      {"UPDATE tools SET safety_level = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", plain(fields.safety_level)},
      {"UPDATE tools SET script_path = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?", nullable(fields.script_path)},
      {"UPDATE tools SET required_intent = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
       nullable(fields.required_intent)},
  };
  return backend::in_transaction(db, [&](db::Connection& c) -> Result<void> {
    // Comes before the acting check, which would otherwise report a missing tool as a conflict.
    if (auto r = backend::require(c, "SELECT 1 FROM tools WHERE id = ?", "tool", tool_id); !r) return r;
    if (auto waits = unless_acting_changes(c, tool_id, fields); !waits) return waits;
    for (const Column& column : columns) {
      if (!column.value) continue;
      if (auto r = backend::execute(c, column.sql, {*column.value, tool_id}); !r) return r;
    }
    return {};
  });
}

Result<std::vector<ToolTestCase>> list_tool_test_cases(const DbHandle& db, int64_t tool_id) {
  return backend::query_all(
      db,
      "SELECT id, tool_id, name, input, expected_substring, last_status, last_output, "
      "last_run_at, created_at, updated_at\n         FROM tool_test_cases\n         WHERE tool_id "
      "= ?\n         ORDER BY updated_at DESC, id DESC",
      {tool_id}, read_tool_test_case_row);
}

// The tool is looked up first so that a wrong id is reported as a missing tool. The insert
// supplies no id, unlike create_tool, and leaves it to the table.
Result<void> create_tool_test_case(const DbHandle& db, int64_t tool_id, const std::string& name,
                                   const std::string& input, const std::optional<std::string>& expected_substring) {
  return db.pool->with([&](db::Connection& c) -> Result<void> {
    if (auto r = backend::require(c, "SELECT 1 FROM tools WHERE id = ?", "tool", tool_id); !r) return r;
    return backend::execute(c,
                            "INSERT INTO tool_test_cases (tool_id, name, input, expected_substring)\n         VALUES "
                            "(?, ?, ?, ?)",
                            {tool_id, name, input, opt(expected_substring)});
  });
}

// Leaves the last run columns alone, so after an edit last_status and last_output still describe
// the earlier run.
Result<void> update_tool_test_case(const DbHandle& db, const ToolTestCase& test_case) {
  return backend::execute_one(
      db,
      "UPDATE tool_test_cases\n         SET name = ?, input = ?, expected_substring = ?, updated_at "
      "= CURRENT_TIMESTAMP\n         WHERE id = ?",
      {test_case.name, test_case.input, opt(test_case.expected_substring), test_case.id}, "tool test case",
      test_case.id);
}

Result<void> delete_tool_test_case(const DbHandle& db, int64_t test_case_id) {
  return backend::execute_one(db, "DELETE FROM tool_test_cases WHERE id = ?", {test_case_id}, "tool test case",
                              test_case_id);
}

Result<void> require_tool_test_target(const DbHandle& db, int64_t tool_id, std::optional<int64_t> test_case_id) {
  return db.pool->with([&](db::Connection& c) -> Result<void> {
    if (auto r = backend::require(c, "SELECT 1 FROM tools WHERE id = ?", "tool", tool_id); !r) return r;
    if (!test_case_id) return {};
    // Matching both ids rejects a case of another tool: if case 7 belongs to tool 3, asking for it
    // under tool 4 finds no row and fails with "tool 4 has no test case 7".
    auto found = c.query_i64("SELECT 1 FROM tool_test_cases WHERE id = ? AND tool_id = ?", {*test_case_id, tool_id});
    if (!found) return fail(found.error());
    if (!*found)
      return fail(ErrorKind::kNotFound,
                  "tool " + std::to_string(tool_id) + " has no test case " + std::to_string(*test_case_id));
    return {};
  });
}

// Setting updated_at as well moves a freshly run case to the front of list_tool_test_cases, which
// sorts by that column.
Result<void> record_tool_test_result(const DbHandle& db, int64_t test_case_id, const std::string& status,
                                     const std::string& output) {
  return backend::execute(db,
                          "UPDATE tool_test_cases\n         SET last_status = ?, last_output = ?, last_run_at = "
                          "CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n         WHERE id = ?",
                          {status, output, test_case_id});
}

}  // namespace kelvarin
